#include "SafeFileWrite.h"

#include "main/NoReplaceRename.h"

#include <cerrno>
#include <system_error>

SafeWriteResult writeFileSafely (const juce::File& target, const void* data, size_t size,
                                 ExistingTarget existing, juce::String* reason)
{
    // The reason is kept at the call that failed: removing the temporary file afterwards sets
    // errno again ("No such file or directory" for a read-only folder).
    const auto fail = [reason] (const juce::String& why)
    {
        if (reason != nullptr)
            *reason = why;
        return SafeWriteResult::failed;
    };
    const auto systemWords = []
    {
        const int error = errno;
        return error != 0 ? juce::String (std::generic_category().message (error))
                          : juce::String ("the disk may be full or not writable");
    };

    const bool keepExisting = existing == ExistingTarget::keep;
    if (keepExisting && target.exists())
        return SafeWriteResult::alreadyExists;

    // Deleted by its destructor unless it has been moved into place.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile(), 16384);
        if (! out.openedOk())
            return fail (out.getStatus().getErrorMessage());
        if (size > 0 && ! out.write (data, size))
        {
            // A full disk first takes part of a write and returns no error: only the next
            // write is refused with the reason. Asked once more (into the doomed temporary
            // file) so that the system names it.
            if (! out.getStatus().failed())
            {
                const char probe = 0;
                out.write (&probe, 1);
                out.flush();
            }
            return fail (out.getStatus().failed() ? out.getStatus().getErrorMessage()
                                                  : juce::String ("the file came out short (the disk may be full)"));
        }
        out.flush();
        if (out.getStatus().failed())
            return fail (out.getStatus().getErrorMessage());
    }

    // A truncated file must never take the target's name.
    if (temporary.getFile().getSize() != (juce::int64) size)
        return fail ("the file came out short (the disk may be full)");

    if (keepExisting)
    {
        // What appeared meanwhile is kept: the rename itself refuses to replace it (a check
        // before a plain rename would leave a gap, and moveFileTo deletes the target first).
        errno = 0;
        switch (renameWithoutReplacing (temporary.getFile(), target))
        {
            case RenameResult::renamed:
                return SafeWriteResult::written;
            case RenameResult::targetExists:
                return SafeWriteResult::alreadyExists;
            case RenameResult::failed:
                break;
        }
        return fail (systemWords());
    }

    errno = 0;
    if (temporary.overwriteTargetFileWithTemporary())
        return SafeWriteResult::written;
    return fail (systemWords());
}
