#include "FullDisk.h"

#include <juce_core/juce_core.h>

#include <vector>
#include <windows.h>

namespace zvtest
{
namespace
{
/** The largest disk this will fill: a file system made for the test, never a real one. */
constexpr ULONGLONG largestDiskToFill = 256ull * 1024 * 1024;
} // namespace

struct ScopedFullDisk::State
{
    HANDLE filler = INVALID_HANDLE_VALUE;
    bool active = false;
};

// Windows has no per-process file-size limit, so `maxBytes` is met by leaving no room at all.
ScopedFullDisk::ScopedFullDisk (std::int64_t)
    : state (std::make_unique<State>())
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    ULARGE_INTEGER available {}, total {}, free {};
    if (! ::GetDiskFreeSpaceExW (folder.getFullPathName().toWideCharPointer(), &available, &total, &free)
        || total.QuadPart > largestDiskToFill)
        return;

    const auto path = folder.getNonexistentChildFile ("zv-full-disk", ".fill", false).getFullPathName();
    // Deleted when closed, also when the test process dies with the disk full.
    state->filler = ::CreateFileW (path.toWideCharPointer(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (state->filler == INVALID_HANDLE_VALUE)
        return;

    // Large writes until the disk refuses them, then ever smaller ones for the last partial blocks.
    const std::vector<char> zeros ((size_t) 1 << 20, 0);
    DWORD lastError = 0;
    for (const DWORD size : { 1u << 20, 1u << 16, 1u << 12, 1u << 9, 1u })
    {
        for (;;)
        {
            DWORD written = 0;
            if (! ::WriteFile (state->filler, zeros.data(), size, &written, nullptr))
            {
                lastError = ::GetLastError();
                break;
            }
            if (written < size)
                break;
        }
    }
    state->active = lastError == ERROR_DISK_FULL || lastError == ERROR_HANDLE_DISK_FULL;
}

ScopedFullDisk::~ScopedFullDisk()
{
    if (state->filler != INVALID_HANDLE_VALUE)
        ::CloseHandle (state->filler);
}

bool ScopedFullDisk::isActive() const
{
    return state->active;
}
} // namespace zvtest
