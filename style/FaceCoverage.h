#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** An installed face: the file, the face's index inside it (font collections such as .ttc files
    hold several) and its family name. Where the system names faces by family only (GDI on
    Windows) the path is empty and the family alone names it. */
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

/** Asks the system which installed face draws `text` (fontconfig on Linux, GDI's Unicode ranges
    of the installed families on Windows; FaceCoverage_linux.cpp, FaceCoverage_windows.cpp).

    Returns nothing when the face of family `specifiedFamily` (on Windows the face GDI draws for
    that name, which may be a substitute) has a glyph for every character of `text` (it is kept),
    or when no installed face covers more of the text than it does. Otherwise returns the face
    fontconfig ranks first among those with the most coverage (every character when one exists;
    on Windows the script's usual family, then the nearest line height, leads among equals);
    `bold` asks for a bold face among equals.

    Blocking: the first call loads the system's font list (tens of milliseconds) and every call
    walks the installed faces. Never call it on the message thread. Thread-safe. */
std::optional<FaceFile> findFaceCovering (const juce::String& specifiedFamily,
                                          const juce::String& text, bool bold = false);

/** True when `text` has no character outside printable ASCII; every text face covers that, so
    such texts never need a lookup. */
bool isPlainAscii (const juce::String& text);
