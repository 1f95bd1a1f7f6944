/*
 * Test helpers that write float channels to a 32-bit WAV file, read back the first channel of an
 * audio file, and take the largest absolute sample value.
 */
#include "AudioTestSupport.h"

#include <cmath>

namespace zvtest
{
bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels,
               double sampleRate)
{
    // Removing any old file first means the stream writes a fresh file.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr || channels.empty())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels.size(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());
    // The sample count comes from the first channel, so every other channel must hold at least
    // that many samples.
    return writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(),
                                         (int) channels[0].size());
}

std::vector<float> readFirstChannel (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    // All channels are read, though only channel 0 is returned.
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    const auto* data = buffer.getReadPointer (0);
    return { data, data + buffer.getNumSamples() };
}

float peak (const std::vector<float>& values)
{
    // Starting at zero makes an empty vector give 0.
    float result = 0.0f;
    for (auto v : values)
        result = std::max (result, std::abs (v));
    return result;
}
} // namespace zvtest
