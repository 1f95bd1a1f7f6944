#pragma once

#include <cstdint>

#if defined(__linux__) || defined(__APPLE__)
#include <time.h>
#else
#include <chrono>
#endif

namespace feed
{

/** Microseconds on the clock that stamps deck-state arrivals.

    On Linux this is CLOCK_MONOTONIC_RAW, the clock Ableton Link keeps its session time on, so
    arrival stamps can go into a Link timeline without conversion. It never jumps with NTP or a
    change of the wall clock, and it never returns 0 on a running system, so 0 can mean "never".
    Any thread may call it; it does not allocate or block. */
inline int64_t monotonicMicros() noexcept
{
#if defined(__linux__) || defined(__APPLE__)
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC_RAW, &now);
    return (int64_t) now.tv_sec * 1000000 + (int64_t) now.tv_nsec / 1000;
#else
    return std::chrono::duration_cast<std::chrono::microseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}

} // namespace feed
