#include "CacheFileOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** A read-only stream over a descriptor known to be a regular file; closes it when destroyed. */
class RegularFileStream : public juce::InputStream
{
public:
    RegularFileStream (int fd, juce::int64 size)
        : handle (fd)
        , length (size)
    {
    }

    ~RegularFileStream() override { ::close (handle); }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (::lseek (handle, (off_t) newPosition, SEEK_SET) < 0)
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
            const auto n = ::read (handle, out + total, (size_t) (maxBytes - total));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // end of file or a failing read: the caller sees a short read
            total += (int) n;
        }
        position += total;
        return total;
    }

private:
    int handle;
    juce::int64 length;
    juce::int64 position = 0;
};
} // namespace

std::unique_ptr<juce::InputStream> openCacheEntry (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return nullptr;

    struct stat before = {};
    if (::stat (path.toRawUTF8(), &before) != 0 || ! S_ISREG (before.st_mode))
        return nullptr;

    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;

    struct stat opened = {};
    if (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode))
    {
        ::close (fd);
        return nullptr;
    }

    return std::make_unique<RegularFileStream> (fd, (juce::int64) opened.st_size);
}

bool isForeignCacheEntry (const juce::File& file)
{
    struct stat entry = {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &entry) != 0)
        return false; // nothing there
    return ! S_ISREG (entry.st_mode);
}
