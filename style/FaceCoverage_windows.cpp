#include "FaceCoverage.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// JUCE 7 built with MinGW draws text with GDI faces and no per-character fallback, so a title in
// Japanese, Korean, Chinese or Greek drawn in a Latin face comes out as boxes. GDI tells which
// characters each installed family has (GetFontUnicodeRanges); the family that has the most of
// a text's characters draws it.

namespace
{
using Ranges = std::vector<std::pair<wchar_t, wchar_t>>; // first and last character of each

struct DeviceContext
{
    HDC dc = ::CreateCompatibleDC (nullptr);
    ~DeviceContext()
    {
        if (dc != nullptr)
            ::DeleteDC (dc);
    }
};

/** What GDI gives for a family name: the face it really selects, that face's characters and its
    line height (ascent + descent) in ems, which is what JUCE sizes a font by. */
struct Face
{
    juce::String selected; // empty: no outline face (JUCE draws glyph outlines only)
    Ranges ranges;
    float lineHeight = 0.0f;
};

Face faceFor (HDC dc, const juce::String& family, bool bold)
{
    Face face;
    const auto font = ::CreateFontW (-32, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                                     DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                                     DEFAULT_QUALITY, DEFAULT_PITCH, family.toWideCharPointer());
    if (font == nullptr)
        return face;
    const auto previous = ::SelectObject (dc, font);

    // GDI substitutes another face for a family it does not have (JUCE asks for "Verdana", or
    // for "Bitstream Vera Sans" under Wine): that face is the one text is drawn with.
    OUTLINETEXTMETRICW metrics {};
    metrics.otmSize = sizeof (metrics);
    wchar_t selected[LF_FACESIZE] = {};
    if (::GetOutlineTextMetricsW (dc, sizeof (metrics), &metrics) != 0 && metrics.otmEMSquare > 0
        && ::GetTextFaceW (dc, LF_FACESIZE, selected) > 0)
    {
        face.selected = juce::String (selected);
        face.lineHeight = (float) metrics.otmTextMetrics.tmHeight / 32.0f;
        if (const auto size = ::GetFontUnicodeRanges (dc, nullptr); size > 0)
        {
            std::vector<char> memory (size);
            auto* set = reinterpret_cast<GLYPHSET*> (memory.data());
            // Ranges come in rising order. Wine lists the characters beyond the basic plane
            // after them with their high bits cut off (U+20094 as U+0094): the first range that
            // falls back ends the list.
            if (::GetFontUnicodeRanges (dc, set) != 0)
                for (DWORD i = 0; i < set->cRanges; ++i)
                {
                    const auto& r = set->ranges[i];
                    if (r.cGlyphs == 0)
                        continue;
                    if (! face.ranges.empty() && r.wcLow <= face.ranges.back().second)
                        break;
                    face.ranges.emplace_back (r.wcLow, (wchar_t) (r.wcLow + r.cGlyphs - 1));
                }
        }
    }
    ::SelectObject (dc, previous);
    ::DeleteObject (font);
    return face;
}

bool has (const Ranges& ranges, juce::juce_wchar c)
{
    if (c > 0xffff)
        return false; // GDI's ranges hold the basic plane only
    const auto it = std::upper_bound (ranges.begin(), ranges.end(), (wchar_t) c,
                                      [] (wchar_t value, const std::pair<wchar_t, wchar_t>& r)
                                      { return value < r.first; });
    return it != ranges.begin() && (wchar_t) c <= std::prev (it)->second;
}

int CALLBACK addFamily (const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM list)
{
    // Bitmap faces have no outlines for JUCE to draw. OpenType faces with PostScript outlines
    // (Noto CJK) are not flagged TrueType; faceFor keeps only the faces that have outlines.
    // "@" names the vertical variant of a CJK family.
    if ((type & RASTER_FONTTYPE) == 0 && font->lfFaceName[0] != L'@')
        reinterpret_cast<std::set<juce::String>*> (list)->insert (juce::String (font->lfFaceName));
    return 1;
}

/** Families that draw a script well, best first: they lead among equals. */
juce::StringArray preferredFamilies (const juce::String& text)
{
    bool kana = false, hangul = false, han = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        hangul = hangul || (c >= 0xac00 && c <= 0xd7a3) || (c >= 0x1100 && c <= 0x11ff)
                 || (c >= 0x3130 && c <= 0x318f);
        kana = kana || (c >= 0x3040 && c <= 0x30ff);
        han = han || (c >= 0x4e00 && c <= 0x9fff);
    }
    if (hangul)
        return { "Malgun Gothic", "Gulim", "Noto Sans CJK KR" };
    if (kana)
        return { "Yu Gothic UI", "Meiryo UI", "Meiryo", "MS UI Gothic", "Noto Sans CJK JP" };
    if (han)
        return { "Microsoft YaHei UI", "Microsoft YaHei", "Microsoft JhengHei UI", "SimSun",
                 "Noto Sans CJK SC" };
    return { "Segoe UI", "Arial", "Tahoma" };
}

/** The installed families and their characters, read once. */
class FamilyTable
{
public:
    const Face& faceFor (HDC dc, const juce::String& family, bool bold)
    {
        const auto key = family + (bold ? "\nbold" : "");
        auto found = faces.find (key);
        if (found == faces.end())
            found = faces.emplace (key, ::faceFor (dc, family, bold)).first;
        return found->second;
    }

    const std::set<juce::String>& families (HDC dc)
    {
        if (! listed)
        {
            LOGFONTW all {};
            all.lfCharSet = DEFAULT_CHARSET;
            ::EnumFontFamiliesExW (dc, &all, addFamily, (LPARAM) &installed, 0);
            listed = true;
        }
        return installed;
    }

    std::mutex lock;

private:
    std::map<juce::String, Face> faces;
    std::set<juce::String> installed;
    bool listed = false;
};

FamilyTable& table()
{
    static FamilyTable instance;
    return instance;
}
} // namespace

std::optional<FaceFile> findFaceCovering (const juce::String& specifiedFamily,
                                          const juce::String& text, bool bold)
{
    std::vector<juce::juce_wchar> wanted;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7f && std::find (wanted.begin(), wanted.end(), c) == wanted.end())
            wanted.push_back (c);
    }
    if (wanted.empty())
        return std::nullopt;

    DeviceContext context;
    if (context.dc == nullptr)
        return std::nullopt;

    auto& families = table();
    const std::lock_guard<std::mutex> guard (families.lock);
    const auto countIn = [&] (const Face& face)
    {
        return (size_t) std::count_if (wanted.begin(), wanted.end(),
                                       [&] (juce::juce_wchar c) { return has (face.ranges, c); });
    };

    const auto& specified = families.faceFor (context.dc, specifiedFamily, bold);
    const auto specifiedCount = countIn (specified);
    if (specifiedCount == wanted.size())
        return std::nullopt; // the face drawn for the specified family draws it all: keep it

    // Among faces with equal coverage, the preferred families lead, then the face whose line
    // height is nearest the specified one's: JUCE sizes text by line height, so a face with a
    // much taller line (a mathematics face's is over four ems) would draw the text tiny.
    const auto preferred = preferredFamilies (text);
    const auto& installed = families.families (context.dc);
    juce::String best;
    size_t bestCount = 0;
    int bestRank = 0;
    float bestDistance = 0.0f;
    for (const auto& family : installed)
    {
        const auto& face = families.faceFor (context.dc, family, bold);
        if (! face.selected.equalsIgnoreCase (family))
            continue; // GDI drew another face for this name: only the named face counts
        const auto count = countIn (face);
        const auto found = preferred.indexOf (family, true);
        const auto rank = found < 0 ? preferred.size() : found;
        const auto distance = std::abs (face.lineHeight - specified.lineHeight);
        if (count > bestCount
            || (count == bestCount && count > 0
                && (rank < bestRank || (rank == bestRank && distance < bestDistance))))
        {
            best = family;
            bestCount = count;
            bestRank = rank;
            bestDistance = distance;
        }
    }

    if (best.isEmpty() || bestCount <= specifiedCount)
        return std::nullopt;
    return FaceFile { {}, 0, best };
}
