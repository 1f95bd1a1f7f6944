/*
 * Computes a title's cache names from its UTF-8 bytes as MD5 hex digests: one of every byte, and
 * one of only as many leading bytes as the title has code points.
 */
#include "WaveformId.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
juce::String md5Hex (const char* data, size_t size)
{
    return juce::MD5 (data, size).toHexString(); // lower-case, two digits per byte
}

size_t countCodePoints (const std::string& text)
{
    size_t count = 0;
    // Counts each byte that is not a continuation byte (10xxxxxx), so "Café" is 5 bytes but 4 code
    // points, and its alternative name hashes only its first 4 bytes.
    for (unsigned char c : text)
        if ((c & 0xc0) != 0x80)
            ++count;
    return count;
}
} // namespace

WaveformIds waveformIdsForTitle (const std::string& titleUtf8)
{
    WaveformIds ids;
    ids.primary = md5Hex (titleUtf8.data(), titleUtf8.size());

    const auto characters = countCodePoints (titleUtf8);
    ids.alternative =
        characters == titleUtf8.size() ? ids.primary : md5Hex (titleUtf8.data(), characters);
    return ids;
}

juce::String waveformIdForTitle (const std::string& titleUtf8)
{
    return md5Hex (titleUtf8.data(), titleUtf8.size());
}

bool isPlainWaveformId (const juce::String& id)
{
    return isPlainWaveformId (id.toStdString());
}
