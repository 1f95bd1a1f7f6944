#include "DurableFile.h"

#include "main/NoReplaceRename.h"
#include "main/SystemErrorText_windows.h"

#include <windows.h>

namespace setlist
{
namespace
{
/** Writes all of `bytes` and waits until they are on the disk. */
bool writeAllAndFlush (HANDLE file, const std::string& bytes)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0)
    {
        DWORD written = 0;
        const auto chunk = (DWORD) juce::jmin (left, (size_t) 1 << 30);
        if (! ::WriteFile (file, p, chunk, &written, nullptr))
            return false;
        if (written == 0)
        {
            ::SetLastError (ERROR_DISK_FULL); // a write that takes nothing is a full disk
            return false;
        }
        p += written;
        left -= written;
    }
    return ::FlushFileBuffers (file) != 0;
}
} // namespace

DurableWrite writeDurably (const juce::File& target, const std::string& bytes, bool createOnly,
                           juce::String& reason)
{
    const auto folder = target.getParentDirectory();
    const auto temporary = folder.getNonexistentChildFile ("." + target.getFileName() + ".part", "",
                                                           false);
    const auto tempPath = temporary.getFullPathName();

    const auto file = ::CreateFileW (tempPath.toWideCharPointer(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        reason = systemErrorText (::GetLastError());
        return DurableWrite::failed;
    }

    bool ok = writeAllAndFlush (file, bytes);
    auto error = ok ? 0ul : (unsigned long) ::GetLastError();
    if (! ::CloseHandle (file) && ok)
    {
        ok = false;
        error = ::GetLastError();
    }
    if (! ok)
    {
        ::DeleteFileW (tempPath.toWideCharPointer());
        reason = systemErrorText (error);
        return DurableWrite::failed;
    }

    // MOVEFILE_WRITE_THROUGH (in both renames) returns only once the new name is on the disk:
    // there is no folder to sync as on Linux.
    if (createOnly)
    {
        switch (renameWithoutReplacing (temporary, target))
        {
            case RenameResult::renamed:
                return DurableWrite::written;
            case RenameResult::targetExists:
                ::DeleteFileW (tempPath.toWideCharPointer());
                return DurableWrite::targetExists;
            case RenameResult::failed:
                break;
        }
    }
    else if (renameReplacing (temporary, target))
    {
        return DurableWrite::written;
    }

    error = ::GetLastError();
    ::DeleteFileW (tempPath.toWideCharPointer());
    reason = systemErrorText (error);
    return DurableWrite::failed;
}

} // namespace setlist
