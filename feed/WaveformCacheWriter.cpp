#include "WaveformCacheWriter.h"

#include "feed/WaveformId.h"
#include "main/NoReplaceRename.h"
#include "waveform/WaveformCacheFile.h"
#include "waveform/WaveformGeometry.h"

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

    // A file that does not load would blank its title for good, so a payload that loads takes
    // its place. Anything else under the name (a readable file, a folder) is left as it is.
    bool replaceUnreadable = false;
    if (target.exists())
    {
        if (! target.existsAsFile() || isReadableWaveformFile (target)
            || ! isReadableWaveform (data, size))
            return CacheWriteResult::alreadyExists;
        replaceUnreadable = true;
    }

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

    if (replaceUnreadable) // one atomic rename over the file that does not load
        return temporary.overwriteTargetFileWithTemporary() ? CacheWriteResult::written
                                                            : CacheWriteResult::failed;

    // A file that appeared meanwhile (another instance of the program) is kept: the rename
    // itself refuses to replace it, so no check-then-rename race can lose a readable file.
    switch (renameWithoutReplacing (temporary.getFile(), target))
    {
        case RenameResult::renamed:
            return CacheWriteResult::written;
        case RenameResult::targetExists:
            return CacheWriteResult::alreadyExists;
        case RenameResult::failed:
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
