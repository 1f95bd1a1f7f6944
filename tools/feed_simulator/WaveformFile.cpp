/*
 * Synthesises a deterministic waveform file for a track from a random stream derived from the seed
 * and the title. The stream first plans loud and quiet sections over the track's bars. Each
 * point's sample pairs are then built from kick, off-beat hat and bed levels, faded in and out.
 * The file is a header of six little-endian 32-bit words, S signed byte pairs per point, and a
 * CLRS block of N followed by one RGB colour per point from the smoothed energy. The order of the
 * rng calls fixes the output for a given seed.
 */
#include "WaveformFile.h"

#include "Random.h"

#include <algorithm>
#include <cmath>

namespace
{
struct Section
{
    double startBar;
    double level; // overall loudness 0-1
    bool kick;
    bool hats;
};

/** Intro, then alternating builds/drops/breakdowns until the end, then an outro. */
std::vector<Section> planSections (double totalBars, Random& rng)
{
    std::vector<Section> sections;
    double bar = 0;
    // The intro always covers bars 0-16, with kick only.
    sections.push_back ({ bar, 0.45, true, false });
    bar += 16;

    int phase = 0;
    // Middle sections cycle build, drop, breakdown, each 16 or 32 bars long, while more than 16
    // bars remain. A track under 32 bars gets only an intro and an outro.
    while (bar < totalBars - 16)
    {
        const double length = rng.chance (0.5) ? 16.0 : 32.0;
        switch (phase++ % 3)
        {
            case 0:
                sections.push_back ({ bar, 0.6 + 0.1 * rng.unit(), true, true });
                break; // build
            case 1:
                sections.push_back ({ bar, 0.85 + 0.15 * rng.unit(), true, true });
                break; // drop
            default:
                sections.push_back ({ bar, 0.3 + 0.15 * rng.unit(), false, rng.chance (0.5) });
                break; // breakdown
        }
        bar += length;
    }
    // The outro starts 16 bars before the end, or later when the last middle section ran past that
    // point.
    sections.push_back ({ std::max (bar, totalBars - 16), 0.5, true, false });
    return sections;
}

const Section& sectionAt (const std::vector<Section>& sections, double bar)
{
    size_t i = 0;
    // This linear scan relies on ascending start bars and finds the last section starting at or
    // before bar. Bars before the first start map to the first section.
    while (i + 1 < sections.size() && sections[i + 1].startBar <= bar)
        ++i;
    return sections[i];
}

void putWord (std::vector<std::uint8_t>& out, std::int32_t value)
{
    // Bytes are written little-endian, lowest first, whatever the host's byte order.
    const auto u = (std::uint32_t) value;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back ((std::uint8_t) (u >> shift));
}

std::uint8_t toByte (double v)
{
    // The value is clamped to 0-255 and rounded before the cast, so out-of-range colour maths
    // cannot wrap.
    return (std::uint8_t) std::lround (std::clamp (v, 0.0, 255.0));
}

/** Energy 0-1 to a colour: blue, cyan, yellow, red. */
void energyColour (double e, std::uint8_t rgb[3])
{
    static const double stops[4][3] = {
        { 30, 70, 230 }, { 40, 210, 240 }, { 250, 220, 60 }, { 250, 50, 40 }
    };
    // x spans three segments between the four stops, and i is capped at 2 so that e = 1 lands at
    // the end of the last segment. For example, e = 0.5 gives x = 1.5, halfway between stops 1 and
    // 2.
    const double x = std::clamp (e, 0.0, 1.0) * 3.0;
    const int i = std::min (2, (int) x);
    const double f = x - i;
    for (int c = 0; c < 3; ++c)
        rgb[c] = toByte (stops[i][c] + (stops[i + 1][c] - stops[i][c]) * f);
}
} // namespace

std::vector<std::uint8_t> generateWaveformFile (const Track& track, std::uint64_t seed)
{
    Random rng (Random::derive (seed, track.title));

    const int S = 2 + (int) rng.below (3); // 2-4 sample pairs per point
    // N is one point per 1/pointsPerSecond of track length, with a minimum of 2.
    const int N =
        std::max (2, (int) std::lround (track.lengthSeconds * WaveformFileFormat::pointsPerSecond));
    const double pairDuration = 1.0 / (WaveformFileFormat::pointsPerSecond * (double) S);
    const double beatSeconds = 60.0 / track.bpm;
    // Bars are the length over the seconds per bar of four beats. For 124 BPM and 312 s that gives
    // 312 / (4 × 60/124) ≈ 161 bars.
    const auto sections = planSections (track.lengthSeconds / (4.0 * beatSeconds), rng);
    const double hatLevel = 0.2 + 0.2 * rng.unit();

    std::vector<std::uint8_t> file;
    // The reserved size is 24 header bytes, 2·S·N sample bytes, 8 bytes of CLRS tag and count, and
    // 3·N colour bytes.
    file.reserve (24 + 2 * (size_t) S * (size_t) N + 8 + 3 * (size_t) N);
    putWord (file, 1); // format version
    putWord (file, S);
    putWord (file, WaveformFileFormat::analysisSampleRate);
    putWord (file, WaveformFileFormat::pointsPerSecond);
    putWord (file, (std::int32_t) std::lround (track.lengthSeconds * 1000.0));
    putWord (file, N);

    std::vector<double> pointEnergy ((size_t) N, 0.0);

    for (int k = 0; k < N; ++k)
    {
        double energySum = 0;
        for (int j = 0; j < S; ++j)
        {
            // t is the time at the centre of pair j of point k.
            const double t = ((double) k * S + j + 0.5) * pairDuration;
            const double beats = (t - track.firstBeatSeconds) / beatSeconds;
            // Bars are beats / 4, and before the first downbeat the lookup clamps to bar 0.
            const auto& section = sectionAt (sections, std::max (0.0, beats / 4.0));

            double amp = 0.02;
            // Before the first downbeat only a floor of 0.02 is drawn, and no noise is taken from
            // the stream.
            if (beats >= 0)
            {
                const double phase = beats - std::floor (beats);
                // offPhase peaks at the half beat, so the hats fall between the kicks.
                const double offPhase = phase < 0.5 ? phase + 0.5 : phase - 0.5;
                const double kick = section.kick ? 0.65 * std::exp (-phase * 7.0) : 0.0;
                const double hat = section.hats ? hatLevel * std::exp (-offPhase * 30.0) : 0.0;
                const double bed = (section.kick ? 0.35 : 0.6)
                                   + 0.06 * std::sin (beats * 0.19635); // swells every 8 bars
                amp = section.level * (bed + kick + hat) + 0.05 * rng.unit();
            }

            // The signal fades in over the first 1.5 s and out over the final 4 s. The max against
            // 0 keeps times past the end silent.
            const double fade = std::min ({ 1.0, t / 1.5, (track.lengthSeconds - t) / 4.0 });
            amp = std::clamp (amp * std::max (0.0, fade), 0.0, 1.0);
            energySum += amp;

            // Positive values are drawn below the centre line, negative ones above it.
            const double lower = amp * 127.0 * (0.92 + 0.08 * rng.unit());
            const double upper = amp * 127.0 * (0.92 + 0.08 * rng.unit());
            // Each value is stored as its signed byte's bit pattern. amp ≤ 1 keeps the magnitude
            // within 127.
            file.push_back ((std::uint8_t) (std::int8_t) std::lround (lower));
            file.push_back ((std::uint8_t) (std::int8_t) -std::lround (upper));
        }
        // The mean amplitude of the point's pairs feeds the colour pass.
        pointEnergy[(size_t) k] = energySum / S;
    }

    // The colour block is the tag, the point count, then N RGB triples.
    file.push_back ('C');
    file.push_back ('L');
    file.push_back ('R');
    file.push_back ('S');
    putWord (file, N);

    // Colours follow the energy smoothed over about a beat, so they change with the sections
    // rather than flickering with every transient.
    const double smoothing = 1.0 / (beatSeconds * WaveformFileFormat::pointsPerSecond);
    // Starting from the first point's energy keeps the filter from ramping up out of zero.
    double smoothed = pointEnergy.empty() ? 0.0 : pointEnergy[0];
    for (int k = 0; k < N; ++k)
    {
        smoothed += (pointEnergy[(size_t) k] - smoothed) * smoothing;
        std::uint8_t rgb[3];
        // Energy is scaled by 1.6 before the 0-1 colour range, so a mean amplitude of about 0.625
        // or more already reaches full red.
        energyColour (smoothed * 1.6, rgb);
        file.insert (file.end(), rgb, rgb + 3);
    }
    return file;
}
