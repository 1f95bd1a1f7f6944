#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** An installed face, as fontconfig names it: the file, the face's index inside it (font
    collections such as .ttc files hold several) and its family name. */
struct FaceFile
{
    juce::String path;
    int index = 0;
    juce::String family;

    bool operator== (const FaceFile& other) const
    {
        return path == other.path && index == other.index;
    }
};

/** Asks fontconfig which installed face draws `text`.

    Returns nothing when the face of family `specifiedFamily` has a glyph for every character of
    `text` (it is kept), or when no installed face covers more of the text than it does.
    Otherwise returns the face fontconfig ranks first among those with the most coverage
    (every character when one exists); `bold` asks for a bold face among equals.

    Blocking: the first call loads fontconfig's configuration and caches (tens of milliseconds)
    and every call walks the sorted list of installed faces. Never call it on the message thread.
    Thread-safe (fontconfig's queries are). */
std::optional<FaceFile> findFaceCovering (const juce::String& specifiedFamily,
                                          const juce::String& text, bool bold = false);

/** True when `text` has no character outside printable ASCII; every text face covers that, so
    such texts never need a lookup. */
bool isPlainAscii (const juce::String& text);
