#pragma once

#include <cstddef>

namespace zvtest
{
/** Counts heap allocations (malloc, calloc, realloc and everything built on them, operator new
    included) made by the calling thread while an instance is alive, and the bytes they asked
    for (a realloc counts its new size). The test program that links zv_allocation_counter routes
    the C allocator through a counting wrapper (AllocationCounter_<platform>.cpp). */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t count() const;
    std::size_t bytes() const;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};
} // namespace zvtest
