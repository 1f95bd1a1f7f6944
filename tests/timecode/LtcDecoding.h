#pragma once

// LTC read back from samples: by libltc's own decoder, and bit by bit by hand (bi-phase mark:
// every bit cell starts with a transition, a 1 has one more in its middle), since libltc also
// wrote them.
#include <ltc.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace ltctest
{
struct DecodedFrame
{
    int64_t firstSample;
    int64_t lastSample;
    int hours, minutes, seconds, frames;
    bool dropFrame, colourFrame;
};

inline std::vector<DecodedFrame> decode (const std::vector<float>& samples, double sampleRate, double fps)
{
    std::vector<DecodedFrame> frames;
    auto* decoder = ltc_decoder_create ((int) (sampleRate / fps), 64);
    std::vector<float> chunk;
    for (size_t pos = 0; pos < samples.size(); pos += 1024)
    {
        const auto n = std::min<size_t> (1024, samples.size() - pos);
        chunk.assign (samples.begin() + (long) pos, samples.begin() + (long) (pos + n));
        ltc_decoder_write_float (decoder, chunk.data(), n, (ltc_off_t) pos);
        LTCFrameExt f;
        while (ltc_decoder_read (decoder, &f) != 0)
        {
            SMPTETimecode st;
            ltc_frame_to_time (&st, &f.ltc, 0);
            frames.push_back ({ f.off_start, f.off_end, st.hours, st.mins, st.secs, st.frame,
                                f.ltc.dfbit != 0, f.ltc.col_frame != 0 });
        }
    }
    ltc_decoder_free (decoder);
    return frames;
}

/** The 80 bits of the frame that lies between two samples, read by hand. Empty when the
    signal does not look like bi-phase mark there. */
inline std::vector<int> bitsByHand (const std::vector<float>& s, int64_t first, int64_t last)
{
    // Transitions: sign changes of the signal.
    std::vector<double> edges;
    for (auto i = std::max<int64_t> (first - 8, 1); i <= std::min<int64_t> (last + 8, (int64_t) s.size() - 1); ++i)
        if ((s[(size_t) i - 1] < 0.0f) != (s[(size_t) i] < 0.0f))
            edges.push_back ((double) i);
    if (edges.size() < 80)
        return {};

    const auto cell = (double) (last - first + 1) / 80.0;
    std::vector<int> bits;
    size_t e = 0;
    // The first transition at or just before the frame's first sample starts bit 0.
    while (e + 1 < edges.size() && edges[e + 1] <= (double) first + cell * 0.25)
        ++e;
    auto start = edges[e];
    for (int b = 0; b < 80; ++b)
    {
        // Next transition: in the middle (a 1, then one more at the end) or at the end (a 0).
        if (e + 1 >= edges.size())
            return {};
        const auto next = edges[e + 1] - start;
        if (next < cell * 0.75)
        {
            bits.push_back (1);
            e += 2;
        }
        else
        {
            bits.push_back (0);
            e += 1;
        }
        if (e >= edges.size())
        {
            if (b == 79)
                break;
            return {};
        }
        start = edges[e];
    }
    return bits;
}
} // namespace ltctest
