#pragma once

#include <juce_core/juce_core.h>

/** Where the frame socket may live: a folder that only this user can write into, so that no
    other user can put a socket of their own in its place or read the frames.

    - `runtimeFolder` (the value of $XDG_RUNTIME_DIR, may be null) when it names an existing
      absolute folder owned by this user that neither group nor others can write;
    - else "<sharedTemp>/zorvane-viewer-<uid>", created with mode 0700 when missing, and used
      only when it is a real folder (not a symlink), owned by this user, with no access for
      group or others: a folder that someone else made first, or with looser modes, is refused;
    - else a default-constructed File: there is no safe place, and nothing is published.

    Any thread; it only stats and creates a folder. */
juce::File privateSocketFolder (const char* runtimeFolder, const juce::File& sharedTemp);
