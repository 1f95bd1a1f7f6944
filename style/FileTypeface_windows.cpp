#include "FileTypeface.h"

// GDI opens installed faces by family, and the face query gives no files: a chosen face is
// GDI's own, and FileTypeface (FreeType over a file) is not needed here.
struct FileTypeface::Face
{
};

FileTypeface::FileTypeface (std::unique_ptr<Face> f)
    : juce::CustomTypeface()
    , face (std::move (f))
{
}

FileTypeface::~FileTypeface() = default;

juce::Typeface::Ptr FileTypeface::open (const juce::File&, int)
{
    return nullptr;
}

bool FileTypeface::loadGlyphIfPossible (juce::juce_wchar)
{
    return false;
}

juce::Typeface::Ptr openChosenFace (const FaceFile& face)
{
    if (face.family.isEmpty())
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (juce::Font (face.family, 16.0f, juce::Font::plain));
}
