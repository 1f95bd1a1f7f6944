#include "MonotonicClock.h"

#include <time.h>

namespace feed
{
int64_t monotonicMicros() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC_RAW, &now);
    return (int64_t) now.tv_sec * 1000000 + (int64_t) now.tv_nsec / 1000;
}
} // namespace feed
