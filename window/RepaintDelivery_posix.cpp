#include "RepaintDelivery.h"

// X11 and macOS windows pass repaints on without waiting for a display refresh.
struct RepaintDelivery::Impl
{
};

RepaintDelivery::RepaintDelivery() = default;
RepaintDelivery::~RepaintDelivery() = default;

bool RepaintDelivery::isStandingIn() const
{
    return false;
}
