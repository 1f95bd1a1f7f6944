#pragma once

#include <juce_core/juce_core.h>

enum class RenameResult
{
    renamed,
    targetExists, // something is at the new name: nothing was changed
    failed
};

/** Gives `from` the name `to` unless something exists at `to`, in one step that cannot replace
    what appears there in the meantime (a plain rename replaces the target, and JUCE's
    moveFileTo even deletes it first). Linux: renameat2 with RENAME_NOREPLACE, or, where the file
    system does not offer it, a hard link (which fails when the name exists) and the removal of
    the old name. Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING. Both files must be on
    the same file system. */
RenameResult renameWithoutReplacing (const juce::File& from, const juce::File& to);

/** Gives `from` the name `to` in one step, replacing a file at `to`: a reader sees the old file
    or the new one, never neither. POSIX rename; Windows: MoveFileExW with
    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH. Both files must be on the same file
    system. One implementation per platform (NoReplaceRename_posix.cpp, _windows.cpp). */
bool renameReplacing (const juce::File& from, const juce::File& to);
