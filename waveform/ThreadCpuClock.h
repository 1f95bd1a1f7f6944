#pragma once

#include <cstdint>
#include <ctime>

/** CPU time the calling thread has used, in nanoseconds. Several GL contexts take turns on one
    render thread, so only this clock, read around each context's render, tells their costs
    apart. */
inline int64_t threadCpuNanos()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (int64_t) now.tv_sec * 1000000000 + now.tv_nsec;
}

/** Adds the thread CPU time between its construction and destruction to `total`. */
template<typename Atomic>
struct ThreadCpuSpan
{
    explicit ThreadCpuSpan (Atomic& sum)
        : total (sum)
        , start (threadCpuNanos())
    {
    }
    ~ThreadCpuSpan() { total.fetch_add (threadCpuNanos() - start, std::memory_order_relaxed); }

    Atomic& total;
    const int64_t start;
};
