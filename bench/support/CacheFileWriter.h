#pragma once

#include "waveform/WaveformCacheFile.h"

#include <juce_core/juce_core.h>

/** Writes a waveform cache file for identifier `id` under the current HOME: the header (version
    1, `samplesPerPoint`, `points`), then `samplesPerPoint` sample pairs per point from
    `pair (point, sample, first, second)`, then a colour block with one RGB triple per point from
    `colour (point, r, g, b)`. The benchmarks' waveforms are made here, so they need no
    sample files. */
template<typename PairFn, typename ColourFn>
void writeCacheFile (const juce::String& id, int points, int samplesPerPoint, PairFn pair,
                     ColourFn colour)
{
    juce::MemoryOutputStream out;
    for (int word : { 1, samplesPerPoint, 0, 0, 0, points })
        out.writeInt (word);
    for (int p = 0; p < points; ++p)
        for (int s = 0; s < samplesPerPoint; ++s)
        {
            juce::int8 first = 0, second = 0;
            pair (p, s, first, second);
            out.writeByte ((char) first);
            out.writeByte ((char) second);
        }
    out.write ("CLRS", 4);
    out.writeInt (points);
    for (int p = 0; p < points; ++p)
    {
        juce::uint8 r = 0, g = 0, b = 0;
        colour (p, r, g, b);
        for (auto c : { r, g, b })
            out.writeByte ((char) c);
    }

    auto file = getWaveformCacheFile (id);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (out.getData(), out.getDataSize());
}
