#include "CacheFileOpen.h"

#include <windows.h>

namespace
{
/** A read-only stream over a handle known to be a regular file; closes it when destroyed. */
class RegularFileStream : public juce::InputStream
{
public:
    RegularFileStream (HANDLE h, juce::int64 size)
        : handle (h)
        , length (size)
    {
    }

    ~RegularFileStream() override { ::CloseHandle (handle); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        LARGE_INTEGER to;
        to.QuadPart = newPosition;
        if (! ::SetFilePointerEx (handle, to, nullptr, FILE_BEGIN))
            return false;
        position = newPosition;
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*> (destination);
        int total = 0;
        while (total < maxBytes)
        {
            DWORD n = 0;
            if (! ::ReadFile (handle, out + total, (DWORD) (maxBytes - total), &n, nullptr) || n == 0)
                break; // end of file or a failing read: the caller sees a short read
            total += (int) n;
        }
        position += total;
        return total;
    }

private:
    HANDLE handle;
    juce::int64 length;
    juce::int64 position = 0;
};

bool isPlainFileAttributes (DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES
           && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}
} // namespace

std::unique_ptr<juce::InputStream> openCacheEntry (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return nullptr;

    if (! isPlainFileAttributes (::GetFileAttributesW (path.toWideCharPointer())))
        return nullptr;

    // Shared for writing and deleting too, so that reading never keeps the cache writer from
    // replacing the file.
    const auto handle = ::CreateFileW (path.toWideCharPointer(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;

    BY_HANDLE_FILE_INFORMATION opened {};
    LARGE_INTEGER size {};
    if (::GetFileType (handle) != FILE_TYPE_DISK
        || ! ::GetFileInformationByHandle (handle, &opened)
        || ! isPlainFileAttributes (opened.dwFileAttributes) || ! ::GetFileSizeEx (handle, &size))
    {
        ::CloseHandle (handle);
        return nullptr;
    }

    return std::make_unique<RegularFileStream> (handle, (juce::int64) size.QuadPart);
}

bool isForeignCacheEntry (const juce::File& file)
{
    const auto attributes = ::GetFileAttributesW (file.getFullPathName().toWideCharPointer());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false; // nothing there
    // A link (reparse point) is not followed, as lstat does not follow one.
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT))
           != 0;
}
