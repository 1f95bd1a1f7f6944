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
    moveFileTo even deletes it first): renameat2 with RENAME_NOREPLACE, or, where the file system
    does not offer it, a hard link (which fails when the name exists) and the removal of the old
    name. Both files must be on the same file system. */
RenameResult renameWithoutReplacing (const juce::File& from, const juce::File& to);
