#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** What to do when the target file exists. */
enum class ExistingTarget
{
    replace, // the new bytes take its place
    keep     // it is left as it is (also when it appears while the new bytes are written)
};

enum class SafeWriteResult
{
    written,
    alreadyExists, // only with ExistingTarget::keep
    failed         // nothing changed at the target and no temporary file is left behind
};

/** Writes `size` bytes to `target` so that nobody ever sees a partial file there.

    The bytes go to a hidden temporary file beside the target (same file system, so the final
    rename is atomic), are flushed and closed, and their size on disk is checked (a full disk
    does not make the stream fail; a short file does show), before the file is renamed into
    place. The target's folder must exist.

    `reason`, when given, receives the system's words for a failure, taken from the call that
    failed ("No space left on device", "Read-only file system"), before cleaning up can change
    them. */
SafeWriteResult writeFileSafely (const juce::File& target, const void* data, size_t size,
                                 ExistingTarget existing, juce::String* reason = nullptr);
