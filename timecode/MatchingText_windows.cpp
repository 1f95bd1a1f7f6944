#include "MatchingText.h"

#include <windows.h>

namespace timecode
{
namespace
{
juce::String normalizeC (const juce::String& text)
{
    const auto wide = text.toWideCharPointer();
    int size = NormalizeString (NormalizationC, wide, -1, nullptr, 0);
    // The first answer is an estimate; a short buffer says how much more it needs.
    for (int attempt = 0; attempt < 4 && size > 0; ++attempt)
    {
        juce::HeapBlock<wchar_t> buffer ((size_t) size);
        const int written = NormalizeString (NormalizationC, wide, -1, buffer.get(), size);
        if (written > 0)
            return juce::String (buffer.get());
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        size = -written;
    }
    return text;
}

/** Lower case by Unicode's tables. JUCE's toLowerCase (the C library's towlower) changes only
    A to Z in the "C" locale that every program starts in, so "É" would not match "é". */
juce::String lowerCase (const juce::String& text)
{
    const auto wide = text.toWideCharPointer();
    const int size = LCMapStringEx (LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide, -1, nullptr, 0,
                                    nullptr, nullptr, 0);
    if (size <= 0)
        return text.toLowerCase(); // ASCII at least
    juce::HeapBlock<wchar_t> buffer ((size_t) size);
    if (LCMapStringEx (LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide, -1, buffer.get(), size, nullptr,
                       nullptr, 0)
        <= 0)
        return text.toLowerCase(); // ASCII at least
    return juce::String (buffer.get());
}
} // namespace

juce::String foldForMatching (const juce::String& text)
{
    return normalizeC (lowerCase (text));
}
} // namespace timecode
