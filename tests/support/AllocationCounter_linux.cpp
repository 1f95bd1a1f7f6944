#include "AllocationCounter.h"

#include <cstdlib>

// glibc's own allocator entry points: the wrappers below forward to them, so memory from either
// side can be released by the other.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
thread_local std::size_t allocatedBytes = 0;

void noteAllocation (std::size_t size)
{
    if (counting)
    {
        ++allocations;
        allocatedBytes += size;
    }
}
} // namespace

extern "C" void* malloc (std::size_t size)
{
    noteAllocation (size);
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation (count * size);
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* pointer, std::size_t size)
{
    noteAllocation (size);
    return __libc_realloc (pointer, size);
}

namespace zvtest
{
ScopedAllocationCounter::ScopedAllocationCounter()
{
    allocations = 0;
    allocatedBytes = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    counting = false;
}

std::size_t ScopedAllocationCounter::count() const
{
    return allocations;
}

std::size_t ScopedAllocationCounter::bytes() const
{
    return allocatedBytes;
}
} // namespace zvtest
