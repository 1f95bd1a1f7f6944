#include "MonotonicClock.h"

#include <windows.h>

#include <cmath>

namespace feed
{
namespace
{
/** Link's own conversion factor: microseconds per counter tick, as a double. */
double microsPerTick() noexcept
{
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency (&frequency);
    return 1.0e6 / static_cast<double> (frequency.QuadPart);
}
} // namespace

int64_t monotonicMicros() noexcept
{
    static const double factor = microsPerTick();
    LARGE_INTEGER count;
    ::QueryPerformanceCounter (&count);
    // The same rounding as Link's clock, so that both read the same microsecond.
    return (int64_t) std::llround (factor * static_cast<double> (count.QuadPart));
}
} // namespace feed
