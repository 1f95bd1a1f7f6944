// MIDI timecode's messages and their timing, on a simulated deck and clock: quarter frames
// assembled as a reader does, full frames on start and jumps.
#include "timecode/MtcSequencer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using namespace timecode;

constexpr int64_t t0 = 1000000000;

struct Heard
{
    int64_t micros;
    std::vector<uint8_t> bytes;
};

/** Plays the deck (`truth`: track seconds at a time in seconds) and collects the messages the
    sequencer gives for 5.3 ms windows (a JACK cycle of 256 samples at 48 kHz). */
std::vector<Heard> listen (FrameRate rate, int64_t startFrame, const std::function<double (double)>& truth,
                           double seconds)
{
    feed::DeckMotion motion;
    MtcSequencer sequencer;
    std::vector<Heard> heard;
    int64_t nextDatagram = t0, newest = 0;
    for (int64_t now = t0; now < t0 + (int64_t) (seconds * 1e6); now += 5333)
    {
        while (nextDatagram <= now)
        {
            const auto p = truth ((double) (nextDatagram - t0) * 1e-6);
            newest = nextDatagram;
            motion.update ({ p, p / 300.0, 300.0, nextDatagram }, nextDatagram);
            nextDatagram += 33333;
        }
        motion.feedHeard (newest);
        const TimecodeSource source { true, 1, rate, startFrame, motion.snapshot() };
        const auto& w = sequencer.messagesIn (source, now, now + 5333);
        for (int i = 0; i < w.count; ++i)
        {
            const auto& m = w.messages[(size_t) i];
            EXPECT_GE (m.micros, now);
            EXPECT_LT (m.micros, now + 5333);
            heard.push_back ({ m.micros, { m.bytes.begin(), m.bytes.begin() + m.size } });
        }
    }
    return heard;
}

Timecode fromFullFrame (const std::vector<uint8_t>& b, int& rateCode)
{
    rateCode = (b[5] >> 5) & 3;
    return { b[5] & 0x1f, b[6], b[7], b[8] };
}

TEST (MtcSequencer, QuarterFramesAssembleToTheDecksTimeTwoFramesBack)
{
    for (auto rate : { FrameRate::fps24, FrameRate::fps25, FrameRate::fps2997drop, FrameRate::fps30 })
    {
        SCOPED_TRACE (mtcRateCode (rate));
        const auto fps = framesPerSecond (rate);
        const auto start = frameForTimecode ({ 0, 59, 59, 0 }, rate); // crosses an hour
        const auto truth = [] (double s) { return 0.0 + s * 1.04; };
        const auto heard = listen (rate, start, truth, 4.0);
        ASSERT_FALSE (heard.empty());

        int rateCode = -1;
        ASSERT_EQ (heard[0].bytes.size(), 10u) << "a full frame first";
        EXPECT_EQ (heard[0].bytes[0], 0xf0);
        fromFullFrame (heard[0].bytes, rateCode);
        EXPECT_EQ (rateCode, mtcRateCode (rate));

        int nibbles[8] {};
        int expectedPiece = 0, assembled = 0, quarters = 0, fullFrames = 0;
        int64_t pieceZeroMicros = 0;
        for (const auto& h : heard)
        {
            if (h.bytes[0] == 0xf0)
            {
                ++fullFrames;
                continue;
            }
            ASSERT_EQ (h.bytes.size(), 2u);
            ASSERT_EQ (h.bytes[0], 0xf1);
            const int piece = h.bytes[1] >> 4;
            ASSERT_EQ (piece, expectedPiece) << "pieces in order";
            expectedPiece = (piece + 1) % 8;
            nibbles[piece] = h.bytes[1] & 0x0f;
            ++quarters;
            if (piece == 0)
                pieceZeroMicros = h.micros;
            if (piece == 7)
            {
                const Timecode tc { nibbles[6] | (nibbles[7] & 1) << 4, nibbles[4] | nibbles[5] << 4,
                                    nibbles[2] | nibbles[3] << 4, nibbles[0] | nibbles[1] << 4 };
                EXPECT_EQ ((nibbles[7] >> 1) & 3, mtcRateCode (rate));
                // The assembled time names the frame that started with piece 0: two frames
                // before the one now starting.
                const auto frame = frameForTimecode (tc, rate);
                const auto at = (double) (h.micros - t0) * 1e-6 + 0.25 / fps / 1.04;
                const auto expected = std::fmod ((double) start + truth (at) * fps - 2.0,
                                                 (double) framesPerDay (rate));
                EXPECT_NEAR ((double) frame, expected, 1.0) << timecodeText (tc, rate).toStdString();
                // Once the deck's pace is measured (the first datagrams give none).
                if (at > 0.5)
                {
                    EXPECT_NEAR ((double) (pieceZeroMicros - t0) * 1e-6,
                                 ((double) frame - (double) start) / fps / 1.04, 0.01)
                        << "piece 0 when its frame starts";
                }
                ++assembled;
            }
        }
        EXPECT_EQ (fullFrames, 1);
        // Four per frame at the deck's pace.
        EXPECT_NEAR (quarters, 4.0 * fps * 1.04 * 4.0, 8.0);
        EXPECT_GT (assembled, (int) (fps * 1.5));
    }
}

TEST (MtcSequencer, AFullFrameAtEveryJumpAndNothingWhilePaused)
{
    // Plays from 10 s, a cue to 100 s at 1 s, paused at 2 s.
    const auto truth = [] (double s) { return s < 1.0 ? 10.0 + s : (s < 2.0 ? 100.0 + (s - 1.0) : 101.0); };
    const auto heard = listen (FrameRate::fps25, 90000, truth, 3.0);
    std::vector<std::pair<double, int64_t>> fullFrames;
    double lastMessage = 0.0;
    for (const auto& h : heard)
    {
        const auto s = (double) (h.micros - t0) * 1e-6;
        lastMessage = s;
        if (h.bytes[0] == 0xf0)
        {
            int code = 0;
            fullFrames.push_back ({ s, frameForTimecode (fromFullFrame (h.bytes, code), FrameRate::fps25) });
        }
    }
    ASSERT_EQ (fullFrames.size(), 2u);
    EXPECT_NEAR (fullFrames[1].first, 1.0, 0.05);
    EXPECT_NEAR ((double) fullFrames[1].second, 90000.0 + truth (fullFrames[1].first) * 25.0, 1.0);
    EXPECT_LT (lastMessage, 2.3) << "silent once paused";
}
} // namespace
