#include "NoReplaceRename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

RenameResult renameWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto source = from.getFullPathName();
    const auto target = to.getFullPathName();

#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2 (AT_FDCWD, source.toRawUTF8(), AT_FDCWD, target.toRawUTF8(), RENAME_NOREPLACE)
        == 0)
        return RenameResult::renamed;
    if (errno == EEXIST)
        return RenameResult::targetExists;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return RenameResult::failed;
        // The file system has no such rename: fall back to the link below.
#endif

    if (::link (source.toRawUTF8(), target.toRawUTF8()) != 0)
        return errno == EEXIST ? RenameResult::targetExists : RenameResult::failed;
    ::unlink (source.toRawUTF8());
    return RenameResult::renamed;
}

bool renameReplacing (const juce::File& from, const juce::File& to)
{
    return ::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}
