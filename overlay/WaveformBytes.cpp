/*
 * Packs a waveform's geometry into the "ZVW1" byte layout: a header, then 5 bytes per point, taken
 * from 12 floats per point. Point values are scaled to signed bytes and colours to 0-255, and long
 * tracks are sampled down to maxCompactPoints.
 */
#include "WaveformBytes.h"

#include <algorithm>
#include <cmath>

namespace overlay
{
namespace
{
char valueByte (float y)
{
    // Inverts the sign and scales 0.9 to 127: y = -0.9 gives 127 and y = 0.9 gives -127. Values
    // beyond that are clamped to -128..127.
    const auto v = std::lround (-(double) y * 127.0 / 0.9);
    return (char) (signed char) std::clamp (v, -128L, 127L);
}

char colourByte (float c)
{
    // A colour of 0.5 gives lround(127.5) = 128; the result is clamped to 0-255.
    return (char) (unsigned char) std::clamp (std::lround ((double) c * 255.0), 0L, 255L);
}

void appendU32 (std::string& out, uint32_t v)
{
    // Least significant byte first (little-endian), whatever the host's byte order.
    for (int i = 0; i < 4; ++i)
        out += (char) ((v >> (8 * i)) & 0xff);
}
} // namespace

std::string compactWaveform (const WaveformGeometry& g)
{
    // Each point takes 12 floats, so a short vertex array limits the count even when pointCount is
    // larger.
    const auto available = (int64_t) std::min<size_t> ((size_t) g.pointCount,
                                                        g.vertices.size() / 12);
    const auto count = std::min<int64_t> (available, maxCompactPoints);

    std::string out;
    out.reserve (8 + (size_t) count * 5);
    out += "ZVW1";
    appendU32 (out, (uint32_t) count);

    for (int64_t k = 0; k < count; ++k)
    {
        // When thinning, index k maps linearly onto 0..available-1, so the first and last points
        // are both kept: with 2,000,000 available, k = 1,048,575 reads point 1,999,999.
        const auto source = count == available ? k : (k * (available - 1)) / std::max<int64_t> (1, count - 1);
        const auto* v = g.vertices.data() + (size_t) source * 12;
        // Floats 1 and 7 are the stroke's two values, and floats 2-4 are the colour.
        out += valueByte (v[1]);
        out += valueByte (v[7]);
        out += colourByte (v[2]);
        out += colourByte (v[3]);
        out += colourByte (v[4]);
    }
    return out;
}

} // namespace overlay
