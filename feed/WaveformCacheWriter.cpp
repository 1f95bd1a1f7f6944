#include "WaveformCacheWriter.h"

#include "feed/WaveformId.h"
#include "main/SafeFileWrite.h"
#include "waveform/WaveformCacheFile.h"
#include "waveform/WaveformGeometry.h"

#include <juce_core/juce_core.h>


namespace
{
void explain (std::string* why, const juce::String& text)
{
    if (why != nullptr)
        *why = text.toStdString();
}

} // namespace

CacheWriteResult writeWaveformCacheFile (const std::string& identifier, const void* data,
                                         size_t size, std::string* why)
{
    if (! isPlainWaveformId (identifier))
        return CacheWriteResult::refusedIdentifier;

    const auto folder = getWaveformCacheFolder();
    if (const auto made = folder.createDirectory(); made.failed())
    {
        // JUCE keeps the system's words from the call that failed.
        explain (why, "cannot create the folder " + folder.getFullPathName() + ": "
                          + made.getErrorMessage());
        return CacheWriteResult::failed;
    }

    const auto target = getWaveformCacheFile (juce::String (identifier));

    // Only regular files are ours: a folder, a FIFO or a link under the name stays as it is.
    if (isForeignCacheEntry (target))
    {
        explain (why, target.getFullPathName() + " is "
                          + (target.isDirectory() ? "a folder" : "not a regular file")
                          + ", which is left as it is");
        return CacheWriteResult::blocked;
    }

    // A file that does not load would blank its title for good, so a payload that loads takes
    // its place. A readable file is left as it is.
    auto existing = ExistingTarget::keep;
    if (target.exists())
    {
        if (isReadableWaveformFile (target) || ! isReadableWaveform (data, size))
            return CacheWriteResult::alreadyExists;
        existing = ExistingTarget::replace; // one atomic rename over it
    }

    // The tick polls for this file: it must never see a partial one, and a truncated file must
    // never take the cache name (it would be loaded without its colours for good).
    juce::String reason;
    switch (writeFileSafely (target, data, size, existing, &reason))
    {
        case SafeWriteResult::written:
            return CacheWriteResult::written;
        case SafeWriteResult::alreadyExists:
            return CacheWriteResult::alreadyExists;
        case SafeWriteResult::failed:
            break;
    }
    explain (why, "cannot write " + target.getFullPathName() + ": " + reason);
    return CacheWriteResult::failed;
}

void removeStaleCacheTemporaries (juce::int64 olderThanMs)
{
    // Hidden "._temp" files are left behind only when the program died mid-write. Young ones may
    // belong to a write in progress (another instance of the program), so only old ones go, and
    // only regular files: we never made anything else.
    const auto cutoff =
        juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (olderThanMs);
    for (const auto& file :
         getWaveformCacheFolder().findChildFiles (juce::File::findFiles, false, ".*_temp*"))
        if (! isForeignCacheEntry (file) && file.getLastModificationTime() < cutoff)
            file.deleteFile();
}
