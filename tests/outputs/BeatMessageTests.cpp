// Beat messages ("/zorvane/deck/N/beat", beat in the bar and tempo) of a real main component fed
// by the deck feed simulator, received by an independent OSC receiver (python3-liblo, see
// osc_receive.py) and compared with the simulator's record of every deck's true beats.

#include "BeatLogs.h"
#include "FreeUdpPort.h"
#include "OscReceiverProcess.h"
#include "OutputsTestSupport.h"
#include "TestEnvironment.h"
#include "main/MainComponent.h"

#include <gtest/gtest.h>

namespace
{
using zvtest::OscReceiverProcess;
using Received = zvtest::ReceivedOsc;

juce::String beatPath (int deck)
{
    return "/zorvane/deck/" + juce::String (deck) + "/beat";
}
} // namespace

// Four decks play; deck 2 pauses from 6 s to 9 s. Every true beat of a playing deck gets one
// message, close to its time (the beat estimate, not the 14 ms tick), with the beat in the bar
// and the tempo; a paused deck sends none; each deck's track announcement comes before its first
// beat. Then either toggle off: no more beat messages.
TEST (BeatMessages, OnePerBeatPerPlayingDeckWhileBothTogglesAreOn)
{
    zvtest::clearTemporaryHome();
    const auto folder = zvtest::temporaryHome().getChildFile ("beats");
    folder.createDirectory();
    OscReceiverProcess receiver (folder.getChildFile ("receiver"), zvtest::freeUdpPort());
    ASSERT_TRUE (receiver.waitUntilListening());

    auto settings = zvtest::testSettings();
    settings.sendOSC = true;
    settings.oscIP = "127.0.0.1";
    settings.oscPort = (juce::uint16) receiver.port;
    settings.sendOSCBeats = true;
    zvtest::writeSettingsFile (settings);

    const auto simLog = folder.getChildFile ("sim.txt");
    zvtest::ChildProcessGuard simulator ({ ZV_FEED_SIMULATOR, "--target",
                                           "127.0.0.1:" + juce::String (settings.port),
                                           "--load-every", "0", "--seed", "9", "--pause", "2:6-9",
                                           "--beat-log", simLog.getFullPathName() },
                                         folder.getChildFile ("sim.out"));
    ASSERT_TRUE (simulator.started());
    const auto start = zvtest::monotonicRawMicros();
    const auto at = [start] (double s) { return start + (int64_t) (s * 1e6); };
    const auto pumpUntilElapsed = [&] (double s)
    { zvtest::pumpUntil ([&] { return zvtest::monotonicRawMicros() >= at (s); }, 60000); };

    auto main = std::make_unique<MainComponent>();
    pumpUntilElapsed (12.0);
    const auto phase1End = zvtest::monotonicRawMicros();

    // Beat messages off, announcements still on.
    settings.sendOSCBeats = false;
    main->applySettings (settings);
    const auto beatsOff = zvtest::monotonicRawMicros();
    pumpUntilElapsed (14.5);
    // Beat messages on, OSC off.
    settings.sendOSCBeats = true;
    settings.sendOSC = false;
    main->applySettings (settings);
    pumpUntilElapsed (17.0);
    const auto end = zvtest::monotonicRawMicros();
    main.reset();
    simulator.stop();
    zvtest::pumpFor (200);

    const auto received = receiver.messages();
    const auto sim = zvtest::readLog (simLog, true);

    std::vector<int64_t> errors;
    for (int deck = 1; deck <= 4; ++deck)
    {
        SCOPED_TRACE ("deck " + juce::String (deck).toStdString());
        const auto truth = zvtest::trueBeats (sim, deck);
        ASSERT_FALSE (truth.empty());
        std::vector<Received> mine;
        for (const auto& r : received)
            if (r.path == beatPath (deck) && r.micros < phase1End + 100'000)
                mine.push_back (r);

        // Announcement first.
        size_t firstTrack = received.size(), firstBeat = received.size();
        for (size_t i = 0; i < received.size(); ++i)
        {
            if (received[i].path == "/zorvane/deck/" + juce::String (deck) + "/track")
                firstTrack = std::min (firstTrack, i);
            if (received[i].path == beatPath (deck))
                firstBeat = std::min (firstBeat, i);
        }
        EXPECT_LT (firstTrack, firstBeat);

        // Steady stretches: from 2.5 s (the grid locks within a beat or two) to the end of
        // phase one; deck 2 without its pause and the two seconds after it.
        const auto steady = [&] (int64_t t)
        {
            if (t < at (2.5) || t > phase1End - 300'000)
                return false;
            return deck != 2 || t < at (5.8) || t > at (11.0);
        };
        for (const auto& b : truth)
        {
            if (! steady (b.micros))
                continue;
            int matches = 0;
            for (const auto& r : mine)
                if (std::abs (r.micros - b.micros) <= 50'000)
                {
                    ++matches;
                    errors.push_back (r.micros - b.micros);
                    EXPECT_EQ (r.beat, b.beat) << "beat at " << b.micros;
                    EXPECT_NEAR (r.bpm, b.bpm, 0.01);
                }
            EXPECT_EQ (matches, 1) << "true beat at " << (b.micros - start) / 1000 << " ms";
        }

        // Never two messages of a deck within half a beat; none while paused.
        for (size_t i = 1; i < mine.size(); ++i)
            EXPECT_GT ((double) (mine[i].micros - mine[i - 1].micros), 30e6 / truth.front().bpm);
        if (deck == 2)
        {
            for (const auto& r : mine)
                EXPECT_FALSE (r.micros > at (6.4) && r.micros < at (9.0))
                    << "beat while paused at " << (r.micros - start) / 1000 << " ms";
        }
    }
    const auto summary = zvtest::summarise (errors);
    std::printf ("beat messages against the true beats: %zu, median %.2f ms, p95 %.2f ms\n",
                 summary.count, summary.medianMs, summary.p95Ms);
    // Taken from the beat estimate, not from the tick that sees a new beat (which would be late
    // by half a datagram interval and half a tick on average).
    EXPECT_LT (summary.medianMs, 12.0);

    // Either toggle off: no beat messages from shortly after the change to the end.
    int beatsAfter = 0;
    for (const auto& r : received)
        beatsAfter += r.path.endsWith ("/beat") && r.micros > beatsOff + 150'000 && r.micros < end;
    EXPECT_EQ (beatsAfter, 0);
}
