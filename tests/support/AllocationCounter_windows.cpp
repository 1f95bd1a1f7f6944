#include "AllocationCounter.h"

#include <atomic>
#include <windows.h>

// The test program is linked with --wrap for malloc, calloc and realloc (tests/support/
// CMakeLists.txt): every call to them in the program's own code and in the libraries linked into
// it (libstdc++'s operator new, JUCE) comes here, and __real_* is the C runtime's own. What the
// C runtime DLL allocates inside itself is not seen.
extern "C" void* __real_malloc (std::size_t);
extern "C" void* __real_calloc (std::size_t, std::size_t);
extern "C" void* __real_realloc (void*, std::size_t);

namespace
{
// No thread_local here: MinGW's emulated thread-local storage allocates on a thread's first use,
// which would call back into the wrappers. One counter at a time, on the thread that made it.
std::atomic<DWORD> countingThread { 0 };
std::size_t allocations = 0;
std::size_t allocatedBytes = 0;

void noteAllocation (std::size_t size)
{
    if (countingThread.load (std::memory_order_relaxed) == ::GetCurrentThreadId())
    {
        ++allocations;
        allocatedBytes += size;
    }
}
} // namespace

extern "C" void* __wrap_malloc (std::size_t size)
{
    noteAllocation (size);
    return __real_malloc (size);
}

extern "C" void* __wrap_calloc (std::size_t count, std::size_t size)
{
    noteAllocation (count * size);
    return __real_calloc (count, size);
}

extern "C" void* __wrap_realloc (void* pointer, std::size_t size)
{
    noteAllocation (size);
    return __real_realloc (pointer, size);
}

namespace zvtest
{
ScopedAllocationCounter::ScopedAllocationCounter()
{
    allocations = 0;
    allocatedBytes = 0;
    countingThread.store (::GetCurrentThreadId());
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    countingThread.store (0);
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
