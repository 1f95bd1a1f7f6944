#include "FaceCoverage.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace
{
struct PatternDeleter
{
    void operator() (FcPattern* p) const { FcPatternDestroy (p); }
};
struct CharSetDeleter
{
    void operator() (FcCharSet* c) const { FcCharSetDestroy (c); }
};
struct FontSetDeleter
{
    void operator() (FcFontSet* s) const { FcFontSetDestroy (s); }
};

juce::String stringOf (FcPattern* font, const char* object, int n = 0)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString (font, object, n, &value) != FcResultMatch || value == nullptr)
        return {};
    return juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (value)));
}

bool hasFamily (FcPattern* font, const juce::String& family)
{
    for (int n = 0;; ++n)
    {
        FcChar8* value = nullptr;
        if (FcPatternGetString (font, FC_FAMILY, n, &value) != FcResultMatch)
            return false;
        if (family == juce::CharPointer_UTF8 (reinterpret_cast<const char*> (value)))
            return true;
    }
}

// Characters a face is asked to draw: controls and line ends draw nothing in any face.
std::unique_ptr<FcCharSet, CharSetDeleter> charactersOf (const juce::String& text)
{
    std::unique_ptr<FcCharSet, CharSetDeleter> set (FcCharSetCreate());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (FcChar32) p.getAndAdvance();
        if (c >= 0x20 && c != 0x7f)
            FcCharSetAddChar (set.get(), c);
    }
    return set;
}

// The language a text's own letters give away, so that among faces covering it the one drawn
// for that language ranks first (Han characters differ in form between the CJK languages).
const char* languageHint (const juce::String& text)
{
    bool kana = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if ((c >= 0xac00 && c <= 0xd7a3) || (c >= 0x1100 && c <= 0x11ff)
            || (c >= 0x3130 && c <= 0x318f))
            return "ko"; // Hangul
        if (c >= 0x3040 && c <= 0x30ff)
            kana = true;
    }
    return kana ? "ja" : nullptr;
}

FcChar32 coveredCount (FcPattern* font, const FcCharSet* wanted)
{
    FcCharSet* has = nullptr;
    if (FcPatternGetCharSet (font, FC_CHARSET, 0, &has) != FcResultMatch || has == nullptr)
        return 0;
    return FcCharSetIntersectCount (wanted, has);
}

bool isOutlineFace (FcPattern* font)
{
    FcBool scalable = FcFalse;
    return FcPatternGetBool (font, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable;
}
} // namespace

std::optional<FaceFile> findFaceCovering (const juce::String& specifiedFamily,
                                          const juce::String& text, bool bold)
{
    const auto wanted = charactersOf (text);
    const auto wantedCount = FcCharSetCount (wanted.get());
    if (wantedCount == 0)
        return std::nullopt;

    std::unique_ptr<FcPattern, PatternDeleter> pattern (FcPatternCreate());
    FcPatternAddString (pattern.get(), FC_FAMILY,
                        reinterpret_cast<const FcChar8*> (specifiedFamily.toRawUTF8()));
    FcPatternAddCharSet (pattern.get(), FC_CHARSET, wanted.get());
    FcPatternAddInteger (pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger (pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    if (const auto* language = languageHint (text))
        FcPatternAddString (pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*> (language));
    FcConfigSubstitute (nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute (pattern.get());

    // Coverage ranks before the family in fontconfig's order, so the faces that draw the most
    // of the text come first; among those the requested family, weight and slant lead.
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcFontSet, FontSetDeleter> sorted (
        FcFontSort (nullptr, pattern.get(), FcFalse, nullptr, &result));
    if (sorted == nullptr)
        return std::nullopt;

    FcChar32 specifiedCount = 0;
    bool specifiedSeen = false;
    FcPattern* best = nullptr;
    FcChar32 bestCount = 0;

    for (int i = 0; i < sorted->nfont; ++i)
    {
        auto* font = sorted->fonts[i];
        if (! isOutlineFace (font))
            continue;

        const auto count = coveredCount (font, wanted.get());
        if (! specifiedSeen && hasFamily (font, specifiedFamily))
        {
            specifiedSeen = true;
            specifiedCount = count;
            if (count == wantedCount)
                return std::nullopt; // the specified face draws it all: keep it
        }
        if (count > bestCount)
        {
            best = font;
            bestCount = count;
        }
    }

    if (best == nullptr || bestCount <= specifiedCount)
        return std::nullopt;

    int index = 0;
    FcPatternGetInteger (best, FC_INDEX, 0, &index);
    return FaceFile { stringOf (best, FC_FILE), index, stringOf (best, FC_FAMILY) };
}
