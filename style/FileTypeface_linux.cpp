/*
 * Reads one face of a font file with FreeType and turns its glyph outlines into JUCE paths as they
 * are asked for. open() creates a private FreeType library, opens the face at the given index, and
 * accepts it only if it is scalable and has a Unicode charmap. It then derives a scale that maps
 * ascender minus descender to 1, and the constructor passes the face's family, style and scaled
 * ascent to CustomTypeface. CustomTypeface calls loadGlyphIfPossible for characters it has not
 * stored; the glyph is loaded in font units, walked through OutlineToPath and stored with its
 * scaled advance. openChosenFace passes a FaceFile's path and index to open().
 */
#include "FileTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

struct FileTypeface::Face
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    float scale = 1.0f; // font units to JUCE's units (ascent + descent = 1)

    // Each handle is released only if it was created, so a Face dropped part-way through open()
    // frees just what it got; the face goes before the library it belongs to.
    ~Face()
    {
        if (face != nullptr)
            FT_Done_Face (face);
        if (library != nullptr)
            FT_Done_FreeType (library);
    }
};

namespace
{
// FreeType walks an outline through these callbacks; each turns one segment into a path
// segment, with y flipped (JUCE's y grows downwards) and scaled to a height of 1.
struct OutlineToPath
{
    juce::Path& path;
    float scale;

    // Worked example: with ascender 800 and descender -200 the scale is 0.001, so the font-unit
    // point (500, 700) becomes (0.5, -0.7), above the baseline.
    juce::Point<float> at (const FT_Vector* v) const
    {
        return { (float) v->x * scale, (float) -v->y * scale };
    }

    static OutlineToPath& of (void* user) { return *static_cast<OutlineToPath*> (user); }

    // Closing the current sub-path before starting the next ends each contour, since FreeType
    // contours are closed implicitly; returning 0 lets FT_Outline_Decompose go on, and any nonzero
    // value would stop it.
    static int moveTo (const FT_Vector* to, void* user)
    {
        auto& self = of (user);
        self.path.closeSubPath();
        self.path.startNewSubPath (self.at (to));
        return 0;
    }
    static int lineTo (const FT_Vector* to, void* user)
    {
        auto& self = of (user);
        self.path.lineTo (self.at (to));
        return 0;
    }
    static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto& self = of (user);
        self.path.quadraticTo (self.at (control), self.at (to));
        return 0;
    }
    static int cubicTo (const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        auto& self = of (user);
        self.path.cubicTo (self.at (c1), self.at (c2), self.at (to));
        return 0;
    }
};
} // namespace

juce::Typeface::Ptr FileTypeface::open (const juce::File& file, int index)
{
    auto face = std::make_unique<Face>();
    // On any early return below, the unique_ptr destroys the Face, which releases whatever was
    // opened so far.
    if (FT_Init_FreeType (&face->library) != 0)
        return nullptr;
    if (FT_New_Face (face->library, file.getFullPathName().toRawUTF8(), (FT_Long) index,
                     &face->face)
        != 0)
        return nullptr;
    // Bitmap-only faces have no outlines to walk, and the Unicode charmap is needed because
    // FT_Get_Char_Index later receives JUCE characters as Unicode code points.
    if ((face->face->face_flags & FT_FACE_FLAG_SCALABLE) == 0
        || FT_Select_Charmap (face->face, FT_ENCODING_UNICODE) != 0)
        return nullptr;

    // The descender is a negative offset, so this is the full extent in font units; a zero or
    // negative extent is rejected so the division below stays defined.
    const auto height = (float) (face->face->ascender - face->face->descender);
    if (height <= 0.0f)
        return nullptr;
    face->scale = 1.0f / height;

    return new FileTypeface (std::move (face));
}

FileTypeface::FileTypeface (std::unique_ptr<Face> f)
    : face (std::move (f))
{
    // The ascent is passed as a fraction of that extent (800 of 1000 units gives 0.8), and a space
    // is the default character.
    const auto* ft = face->face;
    setCharacteristics (juce::String (juce::CharPointer_UTF8 (ft->family_name)),
                        juce::String (juce::CharPointer_UTF8 (ft->style_name)),
                        (float) ft->ascender * face->scale, L' ');
}

FileTypeface::~FileTypeface() = default;

bool FileTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    auto* ft = face->face;
    const auto glyphIndex = FT_Get_Char_Index (ft, (FT_ULong) character);
    if (glyphIndex == 0) // the face has no glyph for it: draw nothing rather than a box
        return false;

    // FT_LOAD_NO_SCALE keeps the outline and metrics in font units, so the one face->scale applies
    // to both; formats other than outlines cannot be walked.
    if (FT_Load_Glyph (ft, glyphIndex, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)
            != 0
        || ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;

    juce::Path shape;
    OutlineToPath walker { shape, face->scale };
    FT_Outline_Funcs funcs {};
    funcs.move_to = &OutlineToPath::moveTo;
    funcs.line_to = &OutlineToPath::lineTo;
    funcs.conic_to = &OutlineToPath::conicTo;
    funcs.cubic_to = &OutlineToPath::cubicTo;
    // On failure the partial path is dropped and nothing is stored for the character.
    if (FT_Outline_Decompose (&ft->glyph->outline, &funcs, &walker) != 0)
        return false;
    // moveTo closes only the contour before it, so the last contour is closed here.
    shape.closeSubPath();

    // The advance is scaled like the outline: 600 font units at scale 0.001 give 0.6.
    addGlyph (character, shape, (float) ft->glyph->metrics.horiAdvance * face->scale);
    return true;
}

juce::Typeface::Ptr openChosenFace (const FaceFile& face)
{
    return FileTypeface::open (juce::File (face.path), face.index);
}
