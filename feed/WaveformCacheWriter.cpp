#include "WaveformCacheWriter.h"

#include "feed/WaveformId.h"
#include "main/SafeFileWrite.h"
#include "waveform/WaveformCacheFile.h"

#include <juce_core/juce_core.h>

CacheWriteResult writeWaveformCacheFile (const std::string& identifier, const void* data,
                                         size_t size)
{
    if (! isPlainWaveformId (identifier))
        return CacheWriteResult::refusedIdentifier;

    const auto folder = getWaveformCacheFolder();
    if (! folder.createDirectory())
        return CacheWriteResult::failed;

    const auto target = getWaveformCacheFile (juce::String (identifier));
    // The tick polls for this file: it must never see a partial one, and a truncated file must
    // never take the cache name (it would be loaded without its colours for good).
    switch (writeFileSafely (target, data, size, ExistingTarget::keep))
    {
        case SafeWriteResult::written:
            return CacheWriteResult::written;
        case SafeWriteResult::alreadyExists:
            return CacheWriteResult::alreadyExists;
        case SafeWriteResult::failed:
            break;
    }
    return CacheWriteResult::failed;
}

void removeStaleCacheTemporaries (juce::int64 olderThanMs)
{
    // Hidden "._temp" files are left behind only when the program died mid-write. Young ones may
    // belong to a write in progress (another instance of the program), so only old ones go.
    const auto cutoff =
        juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (olderThanMs);
    for (const auto& file :
         getWaveformCacheFolder().findChildFiles (juce::File::findFiles, false, ".*_temp*"))
        if (file.getLastModificationTime() < cutoff)
            file.deleteFile();
}
