#pragma once

#include "Playlist.h"

#include <cstdint>
#include <vector>

/** Layout constants of the generated files. */
namespace WaveformFileFormat
{
constexpr int pointsPerSecond = 150;
constexpr int analysisSampleRate = 44100; // header word 2; informative only
} // namespace WaveformFileFormat

/** The waveform cache file of `track`, as the sender would send it: six little-endian 32-bit
    header words (version, S, sample rate, points per second, length in ms, N), S x N sample
    pairs (two signed bytes each), then "CLRS", a colour count and one RGB triple per point.

    The picture follows the track: sections of 16 or 32 bars (intro, builds, drops, breakdowns,
    outro), kick transients on the beat of `track.bpm` from `track.firstBeatSeconds`, off-beat hats,
    a fade in and out. Colours follow the energy (blue when quiet, through cyan and yellow to red
    on the loudest parts). Fully deterministic: the same track and seed give the same bytes. */
std::vector<std::uint8_t> generateWaveformFile (const Track& track, std::uint64_t seed);
