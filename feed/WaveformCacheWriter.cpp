#include "WaveformCacheWriter.h"

#include "feed/WaveformId.h"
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
    if (target.exists())
        return CacheWriteResult::alreadyExists;

    // The temporary file lies beside the target (same file system, so the rename is atomic)
    // and is deleted by its destructor unless it has been moved into place.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return CacheWriteResult::failed;
        if (size > 0 && ! out.write (data, size))
            return CacheWriteResult::failed;
        out.flush();
        if (out.getStatus().failed())
            return CacheWriteResult::failed;
    }

    // The stream does not report short writes (a full disk); the size on disk does. A truncated
    // file must never take the cache name: it would be loaded without its colours for good.
    if (temporary.getFile().getSize() != (juce::int64) size)
        return CacheWriteResult::failed;

    if (target.exists()) // appeared meanwhile: keep what is there
        return CacheWriteResult::alreadyExists;

    return temporary.getFile().moveFileTo (target) ? CacheWriteResult::written
                                                   : CacheWriteResult::failed;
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
