#include "PrivateSocketFolder.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool usableRuntimeFolder (const char* path)
{
    struct stat info
    {
    };
    return path != nullptr && juce::File::isAbsolutePath (path) && ::stat (path, &info) == 0
           && S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

bool ownPrivateFolder (const juce::File& folder)
{
    struct stat info
    {
    };
    // lstat: a symlink is refused whatever it points to.
    return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
           && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}
} // namespace

juce::File privateSocketFolder (const char* runtimeFolder, const juce::File& sharedTemp)
{
    if (usableRuntimeFolder (runtimeFolder))
        return juce::File (runtimeFolder);

    const auto folder =
        sharedTemp.getChildFile ("zorvane-viewer-" + juce::String ((juce::int64)::geteuid()));
    ::mkdir (folder.getFullPathName().toRawUTF8(), 0700); // fails harmlessly when it exists

    return ownPrivateFolder (folder) ? folder : juce::File();
}
