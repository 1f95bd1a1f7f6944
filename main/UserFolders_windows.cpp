#include "UserFolders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace
{
// JUCE asks the shell for these folders without creating them, and gets no answer at all when
// one is missing (a roaming folder that was deleted, or the test home emptied): a child of that
// empty answer is a path under the current drive's root. The shell makes the folder again here.
juce::File knownFolder (REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    const auto result = ::SHGetKnownFolderPath (id, KF_FLAG_CREATE, nullptr, &path);
    juce::File folder;
    if (SUCCEEDED (result) && path != nullptr && juce::File::isAbsolutePath (juce::String (path)))
        folder = juce::File (juce::String (path));
    ::CoTaskMemFree (path);
    // A profile that cannot be reached (a redirected folder on a share that is offline).
    return folder == juce::File() ? juce::File::getSpecialLocation (juce::File::tempDirectory) : folder;
}
} // namespace

juce::File userApplicationDataFolder()
{
    return knownFolder (FOLDERID_RoamingAppData);
}

juce::File userDocumentsFolder()
{
    return knownFolder (FOLDERID_Documents);
}
