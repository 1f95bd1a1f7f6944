#pragma once

#include "waveform/WaveformCacheFile.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zvtest
{
/** Builds the bytes of a waveform cache file: six little-endian header words (S at word 1,
    N at word 5, arbitrary values elsewhere), the sample pairs, then whatever tail a test wants. */
struct CacheFileBytes
{
    std::vector<uint8_t> bytes;

    CacheFileBytes& word (int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back ((uint8_t) (((uint32_t) v >> (8 * i)) & 0xff));
        return *this;
    }

    CacheFileBytes& header (int32_t samplesPerPoint, int32_t pointCount)
    {
        return word (0x12345678)
            .word (samplesPerPoint)
            .word (-1)
            .word (7)
            .word (0x7fffffff)
            .word (pointCount);
    }

    CacheFileBytes& pair (int8_t first, int8_t second)
    {
        bytes.push_back ((uint8_t) first);
        bytes.push_back ((uint8_t) second);
        return *this;
    }

    CacheFileBytes& raw (const std::string& text)
    {
        bytes.insert (bytes.end(), text.begin(), text.end());
        return *this;
    }

    CacheFileBytes& colour (uint8_t r, uint8_t g, uint8_t b)
    {
        bytes.insert (bytes.end(), { r, g, b });
        return *this;
    }

    /** Writes the bytes as the cache file of `id` (creating the cache folder) and returns it. */
    juce::File writeAs (const juce::String& id) const
    {
        auto file = getWaveformCacheFile (id);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }
};

/** `points` points of one sample pair each, (`first`, `second`) every one, then their colours:
    `colourOf (k)` gives point k's {r, g, b}. */
template<typename ColourOf>
CacheFileBytes colouredStrokes (int points, int8_t first, int8_t second, ColourOf&& colourOf)
{
    CacheFileBytes f;
    f.header (1, points);
    for (int k = 0; k < points; ++k)
        f.pair (first, second);
    f.raw ("CLRS").word (points);
    for (int k = 0; k < points; ++k)
    {
        const auto [r, g, b] = colourOf (k);
        f.colour (r, g, b);
    }
    return f;
}

/** The smallest readable waveform: two points of one sample pair each, no colours. */
inline CacheFileBytes readableWaveform()
{
    return CacheFileBytes().header (1, 2).pair (10, -10).pair (20, -20);
}

/** A plain identifier that differs per `n`. */
inline juce::String testWaveformId (int n)
{
    return juce::String::toHexString (n).paddedLeft ('0', 32);
}
} // namespace zvtest
