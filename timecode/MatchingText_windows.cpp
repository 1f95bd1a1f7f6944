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
} // namespace

juce::String foldForMatching (const juce::String& text)
{
    // Windows lowers case by the Unicode tables whatever the locale.
    return normalizeC (text.toLowerCase());
}
} // namespace timecode
