#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace setlist
{

enum class DurableWrite
{
    written,
    targetExists, // only when asked to create: something is at the name, nothing was changed
    failed        // nothing changed at the target and no temporary file is left behind
};

/** Puts `bytes` at `target` so that a reader, a crash or a power cut finds either what was
    there before or all of the new bytes, never a part: they go to a temporary file beside the
    target, are synced to the disk and renamed into place, and the folder is synced after
    the rename, so the name itself survives a power cut. A full or read-only disk leaves the
    target as it was.

    `createOnly`: the target must not exist yet (a new name is never taken from another file,
    also one that appears meanwhile). On failure `reason` says why, in the system's words
    ("No space left on device"). Blocking (disk). */
DurableWrite writeDurably (const juce::File& target, const std::string& bytes, bool createOnly,
                           juce::String& reason);

} // namespace setlist
