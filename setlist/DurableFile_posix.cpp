#include "DurableFile.h"

#include "main/NoReplaceRename.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace setlist
{
namespace
{
juce::String errnoText (int error)
{
    return juce::String (std::strerror (error));
}

bool writeAll (int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0)
    {
        const auto n = ::write (fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (n == 0)
                errno = ENOSPC; // a write that takes nothing is a full disk
            return false;
        }
        p += n;
        left -= (size_t) n;
    }
    return true;
}

void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync (fd); // some file systems cannot sync a folder; the rename itself has happened
    ::close (fd);
}
} // namespace

DurableWrite writeDurably (const juce::File& target, const std::string& bytes, bool createOnly,
                           juce::String& reason)
{
    const auto folder = target.getParentDirectory();
    const auto temporary = folder.getNonexistentChildFile ("." + target.getFileName() + ".part", "",
                                                           false);
    const auto tempPath = temporary.getFullPathName();

    const int fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        reason = errnoText (errno);
        return DurableWrite::failed;
    }

    bool ok = writeAll (fd, bytes) && ::fdatasync (fd) == 0;
    int error = ok ? 0 : errno;
    if (::close (fd) != 0 && ok)
    {
        ok = false;
        error = errno;
    }
    if (! ok)
    {
        ::unlink (tempPath.toRawUTF8());
        reason = errnoText (error);
        return DurableWrite::failed;
    }

    if (createOnly)
    {
        switch (renameWithoutReplacing (temporary, target))
        {
            case RenameResult::renamed:
                break;
            case RenameResult::targetExists:
                ::unlink (tempPath.toRawUTF8());
                return DurableWrite::targetExists;
            case RenameResult::failed:
                error = errno;
                ::unlink (tempPath.toRawUTF8());
                reason = errnoText (error);
                return DurableWrite::failed;
        }
    }
    else if (::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        error = errno;
        ::unlink (tempPath.toRawUTF8());
        reason = errnoText (error);
        return DurableWrite::failed;
    }

    syncFolder (folder);
    return DurableWrite::written;
}

} // namespace setlist
