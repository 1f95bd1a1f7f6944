#pragma once

#include <cstdint>

namespace feed
{

/** Microseconds on the clock that stamps deck-state arrivals.

    This is the clock Ableton Link keeps its session time on (CLOCK_MONOTONIC_RAW on Linux, the
    performance counter on Windows, converted exactly as Link converts it), so arrival stamps can
    go into a Link timeline without conversion. It never jumps with NTP or a change of the wall
    clock, and it never returns 0 on a running system, so 0 can mean "never". Any thread may
    call it; it does not allocate or block. One implementation per platform
    (MonotonicClock_posix.cpp, MonotonicClock_windows.cpp). */
int64_t monotonicMicros() noexcept;

} // namespace feed
