#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace zvtest
{
/** Writes `channels` (all the same length) as a 32-bit float WAV file at `sampleRate`. */
bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels,
               double sampleRate = 48000.0);

/** Reads the first channel of an audio file; empty when it cannot be read. */
std::vector<float> readFirstChannel (const juce::File& file);

/** Largest absolute sample value. */
float peak (const std::vector<float>& values);
} // namespace zvtest
