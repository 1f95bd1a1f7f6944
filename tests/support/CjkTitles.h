#pragma once

#include <juce_core/juce_core.h>

namespace zvtest::cjk
{
/** Titles in Japanese and Korean for the text-face tests, each with its first two characters
    swapped: drawn in a face that has the glyphs, a title and its swapped twin differ as pixels;
    drawn as missing-glyph boxes they look alike. */
inline const juce::String tokyo =
    juce::CharPointer_UTF8 ("\xe6\x9d\xb1\xe4\xba\xac Drift"); // 東京 Drift
inline const juce::String tokyoSwapped = juce::CharPointer_UTF8 ("\xe4\xba\xac\xe6\x9d\xb1 Drift");
inline const juce::String seoul =
    juce::CharPointer_UTF8 ("\xec\x84\x9c\xec\x9a\xb8 Nights"); // 서울 Nights
inline const juce::String seoulSwapped = juce::CharPointer_UTF8 ("\xec\x9a\xb8\xec\x84\x9c Nights");
} // namespace zvtest::cjk
