#pragma once

#include "style/FaceCoverage.h"

#include <juce_graphics/juce_graphics.h>

/** The typeface of an installed face that findFaceCovering chose, or null when it cannot be
    opened: on Linux a FileTypeface of its file, on Windows GDI's face of its family (GDI finds
    faces by family, and draws them without per-character fallback). One implementation per
    platform (FileTypeface_linux.cpp, FileTypeface_windows.cpp). */
juce::Typeface::Ptr openChosenFace (const FaceFile& face);

/** A typeface read with FreeType from one face of a font file, including faces inside font
    collections (.ttc).

    JUCE 7 on Linux finds faces only in .ttf, .otf, .pfb and .pcf files and loads only the first
    face of a font held in memory, so faces such as the Noto CJK collection are out of its reach
    by name. This class draws glyphs from such a face: each glyph's outline is read once, on first
    use, and kept. Glyphs are placed by their advance widths only (no kerning, no shaping).

    Each instance has its own FreeType library handle, so instances can be created on any thread;
    one instance must then be used by one thread at a time (JUCE draws text on the message thread). */
class FileTypeface : public juce::CustomTypeface
{
public:
    /** The face at `index` of `file`, or null when FreeType cannot open it as an outline face. */
    static juce::Typeface::Ptr open (const juce::File& file, int index);

    ~FileTypeface() override;

    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    struct Face;
    explicit FileTypeface (std::unique_ptr<Face>);

    std::unique_ptr<Face> face;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileTypeface)
};
