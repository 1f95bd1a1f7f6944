#include "LtcGenerator.h"

#include <ltc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace timecode
{
namespace
{
LTC_TV_STANDARD standardFor (FrameRate rate) noexcept
{
    switch (rate)
    {
        case FrameRate::fps24: return LTC_TV_FILM_24;
        case FrameRate::fps25: return LTC_TV_625_50;
        case FrameRate::fps2997drop:
        case FrameRate::fps30: return LTC_TV_525_60;
    }
    return LTC_TV_625_50;
}

LTCEncoder* asEncoder (void* e) noexcept
{
    return static_cast<LTCEncoder*> (e);
}

// A callback this far from the stream's time means the device stalled or skipped.
constexpr int64_t streamRestartMicros = 20000;

// A frame's length is trimmed by at most this share to meet the deck's position: readers stay
// locked through a change of this size from one frame to the next (a frame of half the length
// loses libltc's own decoder for a frame or two).
constexpr double longestTrim = 0.15;
} // namespace

void LtcGenerator::EncoderDeleter::operator() (void* e) const noexcept
{
    ltc_encoder_free (asEncoder (e));
}

LtcGenerator::LtcGenerator (const TimecodeSourceBox& s, Clock c) : box (s), clock (c) {}

LtcGenerator::~LtcGenerator() = default;

void LtcGenerator::prepare (double rate)
{
    release();
    if (! (rate > 0.0))
        return;
    sampleRate = rate;
    encoder.reset (ltc_encoder_create (rate, 25.0, LTC_TV_625_50, 0));
    if (encoder == nullptr)
        return;

    // The longest frame: 24 fps at the slowest pace, trimmed longer by half. libltc's own buffer
    // holds a frame at that length (so that a rate change never reallocates), and so does ours.
    const auto longestFrameSamples = rate / 24.0 / slowestPace * (1.0 + longestTrim);
    if (ltc_encoder_set_buffersize (asEncoder (encoder.get()), rate, rate / longestFrameSamples) != 0)
    {
        encoder.reset();
        return;
    }
    pending.assign ((size_t) std::ceil (longestFrameSamples) + 64, 0.0f);
    encoderRate = FrameRate::fps25;
    setRate (FrameRate::fps25);
    pendingRead = pendingSize = 0;
    nextFrame = -1;
    streamMicros = 0;
}

void LtcGenerator::release()
{
    encoder.reset();
    pending.clear();
    pendingRead = pendingSize = 0;
    nextFrame = -1;
}

void LtcGenerator::setRate (FrameRate rate) noexcept
{
    auto* e = asEncoder (encoder.get());
    // Real time safe: the buffer was sized for the longest frame in prepare().
    ltc_encoder_reinit (e, sampleRate, framesPerSecond (rate), standardFor (rate), 0);
    ltc_encoder_set_volume (e, 0.0); // full scale; `gain` sets the level in floating point
    encoderRate = rate;
}

void LtcGenerator::render (float* out, int numSamples, int64_t callbackMicros) noexcept
{
    if (out == nullptr || numSamples <= 0)
        return;

    auto blockStartMicros = callbackMicros;
    if (streamMicros != 0)
    {
        const auto late = callbackMicros - streamMicros;
        if (late > -streamRestartMicros && late < streamRestartMicros)
            blockStartMicros = late < 0 ? callbackMicros : streamMicros + late / 64;
    }
    streamMicros = blockStartMicros + (int64_t) std::llround ((double) numSamples * 1.0e6 / sampleRate);
    if (encoder == nullptr)
    {
        std::fill (out, out + numSamples, 0.0f);
        return;
    }

    box.read (source);
    const auto level = gain.load (std::memory_order_relaxed);
    int written = 0;
    while (written < numSamples)
    {
        if (pendingRead < pendingSize)
        {
            const auto n = std::min ((size_t) (numSamples - written), pendingSize - pendingRead);
            for (size_t i = 0; i < n; ++i)
                out[(size_t) written + i] = pending[pendingRead + i] * level;
            pendingRead += n;
            written += (int) n;
            continue;
        }

        const auto micros =
            blockStartMicros + (int64_t) std::llround ((double) written * 1.0e6 / sampleRate);
        const auto now = follower.at (source, micros);
        if (! now.running || ! encodeFrame (now))
        {
            // Silence for the rest of the block; the next block looks again.
            std::fill (out + written, out + numSamples, 0.0f);
            nextFrame = -1;
            return;
        }
    }
}

bool LtcGenerator::encodeFrame (const TimecodeNow& now) noexcept
{
    if (source.rate != encoderRate)
    {
        setRate (source.rate);
        nextFrame = -1;
    }
    auto* e = asEncoder (encoder.get());

    // Frames follow each other; the deck's position decides only after a jump or a drift.
    auto frame = nextFrame;
    if (frame < 0 || now.jumped || std::abs (now.frame - (double) frame) > 1.0)
        frame = (int64_t) std::llround (now.frame);

    const auto pace = std::clamp (now.speed, slowestPace, fastestPace);
    // Length in frames at the deck's pace, so the next one starts where the deck will be.
    const auto length = std::clamp ((double) (frame + 1) - now.frame, 1.0 - longestTrim,
                                    1.0 + longestTrim);

    const auto tc = timecodeForFrame (frame, source.rate);
    SMPTETimecode st {};
    std::memcpy (st.timezone, "+0000", 6);
    st.hours = (unsigned char) tc.hours;
    st.mins = (unsigned char) tc.minutes;
    st.secs = (unsigned char) tc.seconds;
    st.frame = (unsigned char) tc.frames;
    ltc_encoder_set_timecode (e, &st);

    LTCFrame f;
    ltc_encoder_get_frame (e, &f);
    f.dfbit = isDropFrame (source.rate) ? 1 : 0;
    f.col_frame = 0;
    ltc_frame_set_parity (&f, standardFor (source.rate));
    ltc_encoder_set_frame (e, &f);

    // libltc's speed is a length: above 1 a frame lasts longer (a slower deck).
    const auto speed = length / pace;
    pendingRead = pendingSize = 0;
    for (int byte = 0; byte < 10; ++byte)
    {
        if (ltc_encoder_encode_byte (e, byte, speed) != 0)
            return false;
        ltcsnd_sample_t* samples = nullptr;
        const auto count = ltc_encoder_get_bufferptr (e, &samples, 1);
        if (count < 0 || pendingSize + (size_t) count > pending.size())
            return false;
        for (int i = 0; i < count; ++i)
            pending[pendingSize++] = ((float) samples[i] - 128.0f) / 127.0f;
    }
    nextFrame = frame + 1;
    return pendingSize > 0;
}

} // namespace timecode
