#pragma once

#include "timecode/TimecodeClock.h"

#include <cmath>
#include <cstdint>

namespace timecode
{
/** Microseconds until the next frame starts at the deck's pace, within [500, maxMicros]: how
    long a sending thread may sleep without missing a frame. */
inline int64_t microsToNextFrame (const TimecodeNow& now, FrameRate rate, int64_t maxMicros) noexcept
{
    if (! now.running)
        return maxMicros;
    const auto left = (std::floor (now.frame) + 1.0 - now.frame) / (framesPerSecond (rate) * now.speed);
    const auto micros = (int64_t) std::ceil (left * 1.0e6);
    return micros < 500 ? 500 : (micros > maxMicros ? maxMicros : micros);
}
} // namespace timecode
