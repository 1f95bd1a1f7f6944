#include "SafeFileWrite.h"

#include "main/NoReplaceRename.h"

SafeWriteResult writeFileSafely (const juce::File& target, const void* data, size_t size,
                                 ExistingTarget existing)
{
    const bool keepExisting = existing == ExistingTarget::keep;
    if (keepExisting && target.exists())
        return SafeWriteResult::alreadyExists;

    // Deleted by its destructor unless it has been moved into place.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return SafeWriteResult::failed;
        if (size > 0 && ! out.write (data, size))
            return SafeWriteResult::failed;
        out.flush();
        if (out.getStatus().failed())
            return SafeWriteResult::failed;
    }

    // A truncated file must never take the target's name.
    if (temporary.getFile().getSize() != (juce::int64) size)
        return SafeWriteResult::failed;

    if (keepExisting)
    {
        // What appeared meanwhile is kept: the rename itself refuses to replace it (a check
        // before a plain rename would leave a gap, and moveFileTo deletes the target first).
        switch (renameWithoutReplacing (temporary.getFile(), target))
        {
            case RenameResult::renamed:
                return SafeWriteResult::written;
            case RenameResult::targetExists:
                return SafeWriteResult::alreadyExists;
            case RenameResult::failed:
                break;
        }
        return SafeWriteResult::failed;
    }

    // One atomic rename over the target (the temporary's destructor finds nothing left to remove).
    return renameReplacing (temporary.getFile(), target) ? SafeWriteResult::written
                                                         : SafeWriteResult::failed;
}
