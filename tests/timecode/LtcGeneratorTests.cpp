// LTC rendered block by block as the audio callback does, on a simulated feed and clock, and
// read back by libltc's decoder and by hand.
#include "LtcDecoding.h"
#include "outputs/timecode/LtcGenerator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace
{
using namespace timecode;

// At 48000 samples a second, one 256-sample block lasts about 5.33 ms. The feed clock starts at
// t0, one thousand seconds in microseconds, rather than at zero.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int64_t t0 = 1000000000;

// The generator is handed this clock, which always reads 0. Each render call gets its block's time
// in microseconds instead.
int64_t noClock()
{
    return 0;
}

struct Render
{
    double renderSeconds = 0.0; // time spent in the generator, for the benchmark
    std::vector<float> samples;
    // Gives the deck position, in seconds, at each elapsed time.
    std::function<double (double)> truth; // track seconds at a time (seconds), NaN: no datagram
};

/** Plays `seconds` through the generator: the feed sends 30 datagrams a second, the tick
    publishes every 14 ms, the audio callback renders 256-sample blocks. */
Render render (FrameRate rate, int64_t startFrame, const std::function<double (double)>& truth,
               double seconds)
{
    TimecodeSourceBox box;
    LtcGenerator ltc (box, noClock);
    ltc.prepare (sampleRate);
    ltc.gain = 0.5f;
    feed::DeckMotion motion;
    Render r { 0.0, {}, truth };
    r.samples.resize ((size_t) (seconds * sampleRate));

    // `newest` holds the time of the last datagram that carried a position. Each tick passes it to
    // feedHeard.
    int64_t nextDatagram = t0, nextTick = t0, newest = 0;
    // Only whole blocks are rendered, so any trailing part block stays zero. For example, 3 s is
    // 144000 samples, which is 562 blocks plus 128 silent samples.
    for (size_t pos = 0; pos + blockSize <= r.samples.size(); pos += blockSize)
    {
        // Worked example: at pos 256 this gives 256e6 / 48000 = 5333.33 µs, which rounds to t0 +
        // 5333.
        const auto blockMicros = t0 + (int64_t) std::llround ((double) pos * 1e6 / sampleRate);
        // Everything that happened before this block started.
        for (int64_t t = std::min (nextDatagram, nextTick); t <= blockMicros; t = std::min (nextDatagram, nextTick))
        {
            // A datagram and a tick can fall due at the same time, as both do at t0. The datagram
            // is then handled first, and the tick on the next pass of the loop.
            if (t == nextDatagram)
            {
                // Adding 33333 µs each time gives about 30 datagrams a second.
                nextDatagram += 33333;
                const auto p = truth ((double) (t - t0) * 1e-6);
                // A NaN slot sends nothing, but the schedule still advances. `newest` therefore
                // keeps the time of the last datagram that was really sent.
                if (! std::isnan (p))
                {
                    newest = t;
                    motion.update ({ p, p / 300.0, 300.0, t }, t);
                }
            }
            else
            {
                // Adding 14000 µs gives one publish every 14 ms.
                nextTick += 14000;
                motion.feedHeard (newest);
                box.publish ({ true, 1, rate, startFrame, motion.snapshot() });
            }
        }
        // Only the render call is timed, so the simulated feed's work is not counted in
        // renderSeconds.
        const auto before = std::chrono::steady_clock::now();
        ltc.render (r.samples.data() + pos, blockSize, blockMicros);
        r.renderSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - before).count();
    }
    return r;
}

double secondsAt (int64_t sample)
{
    // For example, sample 96000 is 2.0 s.
    return (double) sample / sampleRate;
}

TEST (LtcGenerator, ContiguousFramesAtTheDecksPositionForEachRateAndPace)
{
    struct Case
    {
        FrameRate rate;
        const char* name;
        std::function<double (double)> truth;
    };
    const Case cases[] = {
        { FrameRate::fps25, "25 steady", [] (double s) { return 30.0 + s; } },
        { FrameRate::fps24, "24 pitched up", [] (double s) { return 30.0 + 1.08 * s; } },
        { FrameRate::fps30, "30 pitched down", [] (double s) { return 30.0 + 0.92 * s; } },
        { FrameRate::fps2997drop, "29.97 over a minute mark", [] (double s) { return 55.0 + s; } },
        // A pitch ride: the pace swings between 0.92 and 1.08 every 4 s.
        { FrameRate::fps25, "pitch ride",
          [] (double s)
          {
              // The pace is the derivative, 1 + 0.08·sin(w·s). With w = 2π/4 it swings between
              // 0.92 and 1.08 once every 4 s.
              const auto w = juce::MathConstants<double>::twoPi / 4.0;
              return 30.0 + s + 0.08 / w * (1.0 - std::cos (w * s));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The decoded frame should equal this frame for 01:00:00:00 plus the deck position times
        // fps.
        const auto start = frameForTimecode ({ 1, 0, 0, 0 }, c.rate);
        const auto r = render (c.rate, start, c.truth, 8.0);
        // Writes the generator's CPU use as a percentage of real time, which is renderSeconds / 8
        // × 100.
        if (const auto* out = std::getenv ("ZV_TIMECODE_LTC_CPU_OUT"); out != nullptr && c.rate == FrameRate::fps25)
            juce::File (juce::String (out)).replaceWithText (juce::String (100.0 * r.renderSeconds / 8.0, 4) + "\n");
        const auto frames = ltctest::decode (r.samples, sampleRate, framesPerSecond (c.rate));
        const auto fps = framesPerSecond (c.rate);

        // At 25 fps this asks for more than 135 frames, which is 90 % of six seconds' worth.
        ASSERT_GT (frames.size(), (size_t) (6.0 * fps * 0.9));
        int64_t previous = -1;
        int checked = 0;
        for (const auto& f : frames)
        {
            const auto frame = frameForTimecode ({ f.hours, f.minutes, f.seconds, f.frames }, c.rate);
            const auto s = secondsAt (f.firstSample);
            EXPECT_EQ (f.dropFrame, isDropFrame (c.rate));
            EXPECT_FALSE (f.colourFrame);
            // The first second and the first decoded frame are not judged.
            if (previous >= 0 && s > 1.0)
            {
                EXPECT_EQ (frame, previous + 1) << "at " << s;
                // Compared at the frame's first sample.
                const auto expected = (double) start + c.truth (s) * fps;
                // Worked example for "25 steady": at s = 2 the truth is 32 s, so the expected
                // frame is start + 800.
                EXPECT_NEAR ((double) frame, expected, 1.0) << "at " << s;
                ++checked;
            }
            previous = frame;
        }
        EXPECT_GT (checked, (int) (5.0 * fps));
    }
}

TEST (LtcGenerator, SyncWordAndFlagsByHand)
{
    for (auto rate : { FrameRate::fps25, FrameRate::fps2997drop })
    {
        const auto r = render (rate, 0, [] (double s) { return 10.0 + s; }, 3.0);
        const auto frames = ltctest::decode (r.samples, sampleRate, framesPerSecond (rate));
        ASSERT_GT (frames.size(), 20u);
        // Frames 5 to 9 are read, well past the start of the render.
        for (size_t i = 5; i < 10; ++i)
        {
            const auto bits = ltctest::bitsByHand (r.samples, frames[i].firstSample, frames[i].lastSample);
            // An empty result means bitsByHand could not read bi-phase mark there.
            ASSERT_EQ (bits.size(), 80u) << i;
            // Sync word, bits 64-79: 0011 1111 1111 1101.
            const int sync[16] = { 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1 };
            for (int b = 0; b < 16; ++b)
                EXPECT_EQ (bits[(size_t) (64 + b)], sync[b]) << "frame " << i << " bit " << 64 + b;
            // Bit 10 carries the drop-frame flag and bit 11 the colour-frame flag.
            EXPECT_EQ (bits[10], isDropFrame (rate) ? 1 : 0) << "drop-frame flag";
            EXPECT_EQ (bits[11], 0) << "colour-frame flag";
            // Frame units, LSB first, match the decoder's frame number.
            const int units = bits[0] | bits[1] << 1 | bits[2] << 2 | bits[3] << 3;
            // The bits form the units digit of the frame number. For example, frame 17 gives 7.
            EXPECT_EQ (units, frames[i].frames % 10);
        }
    }
}

TEST (LtcGenerator, SilentWhilePausedAndAfterACueTheNewTimeAtOnce)
{
    // Plays 2 s, paused 2-4 s, a cue to 100 s at 4 s, plays on.
    const auto truth = [] (double s) { return s < 2.0 ? 10.0 + s : (s < 4.0 ? 12.0 : 100.0 + (s - 4.0)); };
    // 90000 is one hour at 25 fps, since 3600 × 25 = 90000.
    const auto r = render (FrameRate::fps25, 90000, truth, 6.0);

    float loudestPaused = 0.0f;
    // The first 0.4 s of the pause is left out. From 2.4 s up to the cue at 4.0 s, every sample
    // must be exactly zero.
    for (auto i = (size_t) (2.4 * sampleRate); i < (size_t) (4.0 * sampleRate); ++i)
        loudestPaused = std::max (loudestPaused, std::abs (r.samples[i]));
    EXPECT_EQ (loudestPaused, 0.0f);

    float loudestPlaying = 0.0f;
    for (auto i = (size_t) (1.0 * sampleRate); i < (size_t) (1.5 * sampleRate); ++i)
        loudestPlaying = std::max (loudestPlaying, std::abs (r.samples[i]));
    // The peak level should match the gain of 0.5 set in render.
    EXPECT_NEAR (loudestPlaying, 0.5f, 0.05f) << "the level set";

    const auto frames = ltctest::decode (r.samples, sampleRate, 25.0);
    const ltctest::DecodedFrame* firstAfterCue = nullptr;
    for (const auto& f : frames)
        if (secondsAt (f.firstSample) >= 4.0)
        {
            firstAfterCue = &f;
            break;
        }
    ASSERT_NE (firstAfterCue, nullptr);
    // 0.1 s is 2.5 frames at 25 fps.
    EXPECT_LT (secondsAt (firstAfterCue->firstSample), 4.1);
    const auto frame = frameForTimecode ({ firstAfterCue->hours, firstAfterCue->minutes,
                                           firstAfterCue->seconds, firstAfterCue->frames },
                                         FrameRate::fps25);
    // Worked example: a first sample at 4.02 s gives a truth of 100.02, so the expected frame is
    // 90000 + 2500.5.
    EXPECT_NEAR ((double) frame, 90000.0 + truth (secondsAt (firstAfterCue->firstSample)) * 25.0, 1.0);
}
} // namespace
