#pragma once

#include <juce_core/juce_core.h>

namespace timecode
{
/** `text` in Unicode normal form C (composed: "é" as one code point) and without case
    distinctions, so that a title typed on one system matches the same title sent by another
    whatever their case. Text that cannot be normalised comes back unchanged. Any thread. */
juce::String foldForMatching (const juce::String& text);
} // namespace timecode
