#include "SafeFileWrite.h"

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
        if (target.exists()) // appeared meanwhile: keep what is there
            return SafeWriteResult::alreadyExists;
        return temporary.getFile().moveFileTo (target) ? SafeWriteResult::written
                                                       : SafeWriteResult::failed;
    }

    return temporary.overwriteTargetFileWithTemporary() ? SafeWriteResult::written
                                                        : SafeWriteResult::failed;
}
