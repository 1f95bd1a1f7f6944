// MTC on the program's own JACK MIDI port, read by an independent client
// (jack_midi_record.py, python3-jack-client) on a JACK server with the dummy backend, while the
// test plays the Live deck as the update tick would (TimecodeOutputs, no window).
#include "JackDummyServer.h"
#include "TestEnvironment.h"
#include "feed/MonotonicClock.h"
#include "outputs/timecode/TimecodeOutputs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <time.h>

namespace
{
using namespace timecode;

struct Event
{
    double seconds; // deck clock, since the deck started
    std::vector<uint8_t> bytes;
};

double monotonicMinusRaw()
{
    timespec a {}, b {};
    clock_gettime (CLOCK_MONOTONIC, &a);
    const auto raw = feed::monotonicMicros();
    clock_gettime (CLOCK_MONOTONIC, &b);
    const auto mono = 0.5 * ((double) a.tv_sec + (double) b.tv_sec) + 0.5e-9 * ((double) a.tv_nsec + (double) b.tv_nsec);
    return mono - (double) raw * 1e-6;
}

TEST (MtcJack, QuarterFramesAndFullFramesOnTheProgramsOwnPort)
{
    zvtest::clearTemporaryHome();
    zvtest::JackDummyServer server ("mtc", { 2, 48000, 256 });
    ASSERT_TRUE (server.start()) << server.log();
    const auto folder = zvtest::temporaryHome().getChildFile ("midi");
    folder.createDirectory();

    TimecodeOutputs outputs (zvtest::temporaryHome().getChildFile ("timecode-tracks.csv"));
    Settings settings;
    settings.timecodeMtcOutput = "zorvane:timecode";
    settings.timecodeFps = 30.0;
    outputs.configure (settings);
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return outputs.statusText() == "MTC 'zorvane:timecode'"; }, 10000))
        << outputs.statusText();

    zvtest::ChildProcessGuard reader (
        juce::StringArray { "/usr/bin/python3",
                            juce::File (ZV_TIMECODE_TEST_DIR).getChildFile ("jack_midi_record.py").getFullPathName(),
                            server.getName(), folder.getFullPathName(), "zorvane:timecode", "60" },
        folder.getChildFile ("reader.log"));
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return folder.getChildFile ("ready").exists() || ! reader.isRunning(); }, 30000)
                 && folder.getChildFile ("ready").exists())
        << folder.getChildFile ("reader.log").loadFileAsString();

    // Plays 3 s from 10 s, a cue to 200 s, plays 2 s more, pauses.
    const auto truth = [] (double s) { return s < 3.0 ? 10.0 + s : (s < 5.0 ? 200.0 + (s - 3.0) : 202.0); };
    const auto offset = monotonicMinusRaw();
    const auto start = feed::monotonicMicros();
    feed::DeckMotion motion;
    int64_t nextDatagram = start, newest = 0;
    for (;;)
    {
        const auto now = feed::monotonicMicros();
        const auto s = (double) (now - start) * 1e-6;
        if (s > 6.0)
            break;
        if (now >= nextDatagram)
        {
            nextDatagram += 33333;
            newest = now;
            motion.update ({ truth (s), truth (s) / 300.0, 300.0, now }, now);
        }
        motion.feedHeard (newest);
        outputs.tick (1, motion.snapshot(), "Track", "Artist");
        zvtest::pumpFor (14);
    }
    folder.getChildFile ("stop").create();
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return folder.getChildFile ("done").exists(); }, 30000))
        << folder.getChildFile ("reader.log").loadFileAsString();

    std::vector<Event> events;
    {
        std::ifstream in (folder.getChildFile ("events.txt").getFullPathName().toStdString());
        double mono;
        long offsetSamples, rate;
        std::string hex;
        while (in >> mono >> offsetSamples >> rate >> hex)
        {
            Event e;
            e.seconds = mono + (double) offsetSamples / (double) rate - offset - (double) start * 1e-6;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                e.bytes.push_back ((uint8_t) std::stoi (hex.substr (i, 2), nullptr, 16));
            events.push_back (e);
        }
    }
    ASSERT_FALSE (events.empty());

    const auto rate = FrameRate::fps30;
    const auto startFrame = frameForTimecode ({ 1, 0, 0, 0 }, rate);
    std::vector<std::pair<double, int64_t>> fullFrames;
    int nibbles[8] {}, expectedPiece = -1, assembled = 0, missing = 0, quarters = 0;
    bool whole = false; // the pieces since piece 0 came in order
    double worst = 0.0;
    for (const auto& e : events)
    {
        if (e.bytes.size() == 10 && e.bytes[0] == 0xf0)
        {
            EXPECT_EQ ((e.bytes[5] >> 5) & 3, 3) << "30 fps";
            fullFrames.push_back ({ e.seconds, frameForTimecode ({ e.bytes[5] & 0x1f, e.bytes[6], e.bytes[7], e.bytes[8] }, rate) });
            expectedPiece = 0;
            continue;
        }
        ASSERT_EQ (e.bytes.size(), 2u);
        ASSERT_EQ (e.bytes[0], 0xf1);
        const int piece = e.bytes[1] >> 4;
        ++quarters;
        // A cycle the busy dummy backend drops can take a message with it: counted, and the
        // time it belonged to is not judged.
        if (piece != expectedPiece)
        {
            ++missing;
            whole = false;
        }
        if (piece == 0)
            whole = true;
        expectedPiece = (piece + 1) % 8;
        nibbles[piece] = e.bytes[1] & 0x0f;
        if (piece == 7 && whole)
        {
            const Timecode tc { nibbles[6] | (nibbles[7] & 1) << 4, nibbles[4] | nibbles[5] << 4,
                                nibbles[2] | nibbles[3] << 4, nibbles[0] | nibbles[1] << 4 };
            // Named two frames back from the frame now starting.
            const auto at = e.seconds + 0.25 / 30.0;
            const auto error = (double) frameForTimecode (tc, rate) + 2.0 - ((double) startFrame + truth (at) * 30.0);
            if (std::abs (at - 3.0) > 0.2) // not across the cue
            {
                worst = std::max (worst, std::abs (error));
                EXPECT_NEAR (error, 0.0, 1.0) << "at " << at;
                ++assembled;
            }
        }
    }
    std::cout << events.size() << " messages, " << missing << " quarter frames out of order, "
              << assembled << " times assembled, worst " << worst << " frames from the deck" << std::endl;
    RecordProperty ("quarter_frames_out_of_order", missing);
    EXPECT_LE (missing * 20, quarters);
    EXPECT_GT (assembled, 50);

    ASSERT_EQ (fullFrames.size(), 2u) << "on start and at the cue";
    // At the start the deck's pace is not measured yet (two datagrams): within two frames.
    EXPECT_NEAR ((double) fullFrames[0].second, (double) startFrame + truth (fullFrames[0].first) * 30.0, 2.0);
    EXPECT_NEAR (fullFrames[1].first, 3.0, 0.1);
    EXPECT_NEAR ((double) fullFrames[1].second, (double) startFrame + truth (fullFrames[1].first) * 30.0, 1.0);
    EXPECT_LT (events.back().seconds, 5.4) << "nothing once paused";

    // The server goes away and comes back: the status says so, and the port is made again.
    server.stop();
    EXPECT_TRUE (zvtest::pumpUntil ([&] { return outputs.statusText().startsWith ("Cannot"); }, 10000))
        << outputs.statusText();
    ASSERT_TRUE (server.start()) << server.log();
    EXPECT_TRUE (zvtest::pumpUntil ([&] { return outputs.statusText() == "MTC 'zorvane:timecode'"; }, 10000))
        << outputs.statusText();
}
} // namespace
