#include "JackMessages.h"

// The Windows build has no JACK device type (the metronome plays through WASAPI or
// DirectSound), so libjack is never loaded and there is nothing to route or drop.
namespace JackMessages
{
void install() {}

ScopedQuiet::ScopedQuiet() = default;
ScopedQuiet::~ScopedQuiet() = default;

int droppedCount()
{
    return 0;
}
} // namespace JackMessages
