// Ableton Link led from the Live deck, end to end: the deck feed simulator feeds a real main
// component, a Link peer of our own (link_test_peer) records the session. Both record on
// CLOCK_MONOTONIC_RAW, the clock Link keeps its session on.
//
// Link announces itself on every network interface: this binary runs only inside a network
// namespace of its own (see tests/outputs/CMakeLists.txt) and refuses to run anywhere else.

#include "BeatLogs.h"
#include "OscReceiverProcess.h"
#include "OutputsTestSupport.h"
#include "TestEnvironment.h"
#include "main/MainComponent.h"

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <net/if.h>

namespace
{
/** True when the only network interface is the loopback, up and with multicast on. */
bool inPrivateNetworkNamespace (juce::String& found)
{
    ifaddrs* list = nullptr;
    if (getifaddrs (&list) != 0)
        return false;
    bool onlyLoopback = true, loopbackReady = false;
    for (auto* a = list; a != nullptr; a = a->ifa_next)
    {
        found << a->ifa_name << " ";
        if (juce::String (a->ifa_name) != "lo")
            onlyLoopback = false;
        else if ((a->ifa_flags & IFF_UP) != 0 && (a->ifa_flags & IFF_MULTICAST) != 0)
            loopbackReady = true;
    }
    freeifaddrs (list);
    return onlyLoopback && loopbackReady;
}

class LinkEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::String interfaces;
        if (! inPrivateNetworkNamespace (interfaces))
            GTEST_FAIL() << "Link joins sessions on every interface; this test runs only in a "
                            "network namespace with nothing but the loopback (found: "
                         << interfaces << ")";
        zvtest::clearTemporaryHome();
        folder = zvtest::temporaryHome().getChildFile ("link-run");
        folder.createDirectory();
    }

    void TearDown() override
    {
        main.reset();
        peer.reset();
        simulator.reset();
    }

    void startPeer()
    {
        peer = std::make_unique<zvtest::ChildProcessGuard> (
            juce::StringArray { ZV_LINK_TEST_PEER, "--out", peerLog().getFullPathName() },
            folder.getChildFile ("peer.out"));
        ASSERT_TRUE (peer->started());
    }

    void startSimulator (int port, const juce::StringArray& extra)
    {
        juce::StringArray args { ZV_FEED_SIMULATOR,
                                 "--target",
                                 "127.0.0.1:" + juce::String (port),
                                 "--reply-port",
                                 "0",
                                 "--load-every",
                                 "0",
                                 "--pitch-range",
                                 "2",
                                 "--seed",
                                 "5",
                                 "--beat-log",
                                 simulatorLog().getFullPathName() };
        args.addArray (extra);
        simulator =
            std::make_unique<zvtest::ChildProcessGuard> (args, folder.getChildFile ("sim.out"));
        ASSERT_TRUE (simulator->started());
        simulatorStart = zvtest::monotonicRawMicros();
    }

    /** Seconds since the simulator started, on the clock of both records. */
    double elapsed() const
    {
        return (double) (zvtest::monotonicRawMicros() - simulatorStart) / 1e6;
    }

    void pumpUntilElapsed (double seconds)
    {
        zvtest::pumpUntil ([&] { return elapsed() >= seconds; }, 60000);
    }

    void selectLiveDeck (int deck)
    {
        main->getMinideck (deck - 1).onMetronomeSelected ((juce::uint8) deck);
    }

    juce::File peerLog() const { return folder.getChildFile ("peer.txt"); }
    juce::File simulatorLog() const { return folder.getChildFile ("sim.txt"); }

    juce::File folder;
    int64_t simulatorStart = 0;
    std::unique_ptr<zvtest::ChildProcessGuard> peer, simulator;
    std::unique_ptr<MainComponent> main;
};

/** The first time at or after `from` from which the peer's tempo stays within 0.01 BPM of `bpm`
    until `until`; -1 if never. */
int64_t tempoReachedAt (const std::vector<zvtest::LogLine>& peer, double bpm, int64_t from,
                        int64_t until)
{
    int64_t reached = -1;
    double tempo = 0;
    for (const auto& l : peer)
    {
        if (l.kind != "tempo")
            continue;
        if (l.micros >= until)
            break;
        tempo = l.a;
        const bool close = std::abs (tempo - bpm) <= 0.01;
        if (close && reached < 0)
            reached = std::max (l.micros, from);
        else if (! close && l.micros >= from)
            reached = -1;
    }
    return reached;
}

/** The median and the largest of `values` (microseconds), in milliseconds. */
std::pair<double, double> medianAndLargestMs (std::vector<int64_t> values)
{
    if (values.empty())
        return { 0.0, 0.0 };
    std::sort (values.begin(), values.end());
    return { (double) values[values.size() / 2] / 1000.0, (double) values.back() / 1000.0 };
}

/** Writes a benchmark's figures to the file named by `variable`, when it is set. */
void writeFigures (const char* variable, const juce::String& text)
{
    if (const char* out = std::getenv (variable))
        juce::File (out).replaceWithText (text + "\n");
}

/** The session's tempo at `micros` as the peer recorded it (0 before any). */
double peerTempoAt (const std::vector<zvtest::LogLine>& peer, int64_t micros)
{
    double tempo = 0.0;
    for (const auto& l : peer)
        if (l.kind == "tempo" && l.micros <= micros)
            tempo = l.a;
    return tempo;
}

/** The peer's play state at `micros`. */
bool peerPlayingAt (const std::vector<zvtest::LogLine>& peer, int64_t micros)
{
    bool playing = false;
    for (const auto& l : peer)
        if (l.kind == "playing" && l.micros <= micros)
            playing = l.a != 0.0;
    return playing;
}
} // namespace

// Deck 2 Live: the session takes its tempo within 2 s; Live moved to deck 3: the session
// follows within 2 s; deck 3 paused and played again: the session stops and starts with it
// (start/stop sync). Every session beat in the steady stretches lies on a true beat of the Live
// deck with the right place in the bar (phase 0 = beat 1).
TEST_F (LinkEndToEnd, SessionFollowsTheLiveDeck)
{
    startPeer();
    auto settings = zvtest::testSettings();
    settings.linkEnabled = true;
    settings.linkStartStopSync = true;
    zvtest::writeSettingsFile (settings);

    // Deck 3 pauses from 14 s to 17 s; nothing else pauses or loads.
    startSimulator (settings.port, { "--pause", "3:14-17" });
    main = std::make_unique<MainComponent>();
    ASSERT_TRUE (main->getBeatOutputs().isLinkEnabled());

    pumpUntilElapsed (1.0);
    const auto select2 = zvtest::monotonicRawMicros();
    selectLiveDeck (2);
    pumpUntilElapsed (7.0);
    const auto select3 = zvtest::monotonicRawMicros();
    selectLiveDeck (3);
    pumpUntilElapsed (20.0);
    // (A moment without a grid is possible on a loaded machine: a feed gap of more than 250 ms
    // counts as stopped. Give it a few beats.)
    EXPECT_TRUE (
        zvtest::pumpUntil ([&] { return main->getBeatOutputs().leadingDeck() == 3; }, 3000));
    EXPECT_GE (main->getBeatOutputs().linkPeers(), 1);
    // The header's feed line carries the peer count while Link is on.
    EXPECT_TRUE (zvtest::pumpUntil (
        [&] {
            return main->feedStatusLabel.getText().endsWith (
                main->getBeatOutputs().linkPeersText());
        },
        1000))
        << main->feedStatusLabel.getText();
    EXPECT_TRUE (main->feedStatusLabel.getText().startsWith ("Listening on "));
    const auto end = zvtest::monotonicRawMicros();
    main.reset();
    peer->stop();
    simulator->stop();

    const auto sim = zvtest::readLog (simulatorLog(), true);
    const auto peerLines = zvtest::readLog (peerLog(), false);
    const auto beats2 = zvtest::trueBeats (sim, 2), beats3 = zvtest::trueBeats (sim, 3);
    ASSERT_FALSE (beats2.empty());
    ASSERT_FALSE (beats3.empty());
    const double bpm2 = beats2.front().bpm, bpm3 = beats3.front().bpm;
    ASSERT_GT (std::abs (bpm2 - bpm3), 0.02) << "the decks must play different tempos";

    // Tempo: within 0.01 BPM within 2 s of each selection, and held until the next.
    const auto reached2 = tempoReachedAt (peerLines, bpm2, select2, select3);
    ASSERT_GE (reached2, 0) << "the session never took deck 2's tempo " << bpm2;
    EXPECT_LE (reached2 - select2, 2'000'000);
    const auto reached3 = tempoReachedAt (peerLines, bpm3, select3, end);
    ASSERT_GE (reached3, 0) << "the session never took deck 3's tempo " << bpm3;
    EXPECT_LE (reached3 - select3, 2'000'000);

    // Start/stop: deck 3 pauses at 14 s and plays again at 17 s (simulator time).
    const auto at = [&] (double s) { return simulatorStart + (int64_t) (s * 1e6); };
    EXPECT_TRUE (peerPlayingAt (peerLines, at (13.5)));
    EXPECT_FALSE (peerPlayingAt (peerLines, at (15.0)));
    EXPECT_FALSE (peerPlayingAt (peerLines, at (16.9)));
    EXPECT_TRUE (peerPlayingAt (peerLines, at (18.0)));

    // Beats: steady stretches 2 s after each selection or resume, up to the next change.
    struct Stretch
    {
        int64_t from, to;
        const std::vector<zvtest::TrueBeat>* beats;
    };
    const Stretch stretches[] = { { select2 + 2'000'000, select3, &beats2 },
                                  { select3 + 2'000'000, at (14.0), &beats3 },
                                  { at (19.0), end, &beats3 } };
    std::vector<int64_t> errors;
    int wrongPlace = 0;
    for (const auto& s : stretches)
        for (const auto& l : peerLines)
            if (l.kind == "beat" && l.micros >= s.from && l.micros < s.to)
            {
                const auto& truth = zvtest::nearestBeat (*s.beats, l.micros);
                errors.push_back (l.micros - truth.micros);
                if ((int) l.a != truth.beat - 1)
                {
                    ++wrongPlace;
                    std::printf (
                        "session beat at %.3f s on phase %d, the deck's nearest beat is %d "
                        "(%.1f ms away)\n",
                        (double) (l.micros - simulatorStart) / 1e6, (int) l.a, truth.beat,
                        (double) (l.micros - truth.micros) / 1000.0);
                }
            }
    const auto summary = zvtest::summarise (errors);
    std::printf ("Link beat error against the true beats: %zu beats, median %.2f ms, p95 %.2f ms\n",
                 summary.count, summary.medianMs, summary.p95Ms);
    if (const char* out = std::getenv ("ZV_LINK_BEAT_ERROR_OUT"))
        juce::File (out).replaceWithText (juce::String (summary.count) + " "
                                          + juce::String (summary.medianMs, 3) + " "
                                          + juce::String (summary.p95Ms, 3) + "\n");

    ASSERT_GE (summary.count, 15u);
    // Loose: catches a wrong phase (a beat or half a beat off), not the estimate's quality,
    // which the benchmark table reports.
    EXPECT_LT (summary.medianMs, 40.0);
    // A wrong phase puts (nearly) every beat on the wrong place; single beats around a jump of
    // the session (a Live deck change, play after a pause) are tolerated.
    EXPECT_LE (wrongPlace, (int) summary.count / 4)
        << "session beats on the wrong place in the bar";
}

// The Live deck pauses four times while the other decks play on: every pause stops the session
// (start/stop sync) and the deck's beat messages, and play starts both again. How long after the
// pause the session stopped and the last beat message came is a benchmark figure
// (ZV_LINK_PAUSE_OUT), not checked here.
TEST_F (LinkEndToEnd, PausesStopTheSessionAndTheBeatMessages)
{
    zvtest::OscReceiverProcess receiver (folder.getChildFile ("osc"), zvtest::freeUdpPort());
    ASSERT_TRUE (receiver.waitUntilListening());
    startPeer();
    auto settings = zvtest::testSettings();
    settings.linkEnabled = true;
    settings.linkStartStopSync = true;
    settings.sendOSC = true;
    settings.oscIP = "127.0.0.1";
    settings.oscPort = (juce::uint16) receiver.port;
    settings.sendOSCBeats = true;
    zvtest::writeSettingsFile (settings);

    startSimulator (settings.port, { "--pause", "3:5-7.5", "--pause", "3:10-12.5", "--pause",
                                     "3:15-17.5", "--pause", "3:20-22.5" });
    main = std::make_unique<MainComponent>();
    pumpUntilElapsed (1.0);
    selectLiveDeck (3);
    pumpUntilElapsed (24.0);
    main.reset();
    peer->stop();
    simulator->stop();

    const auto sim = zvtest::readLog (simulatorLog(), true);
    const auto peerLines = zvtest::readLog (peerLog(), false);
    const auto messages = receiver.messages();

    std::vector<int64_t> pauses, resumes;
    for (const auto& l : sim)
        if (l.kind == "play" && l.deck == 3 && l.micros > simulatorStart + 2'000'000)
            (l.a == 0.0 ? pauses : resumes).push_back (l.micros);
    ASSERT_EQ (pauses.size(), 4u);
    ASSERT_EQ (resumes.size(), 4u);

    std::vector<int64_t> stopDelays, lastBeatDelays;
    for (size_t i = 0; i < pauses.size(); ++i)
    {
        const auto paused = pauses[i], resumed = resumes[i];
        SCOPED_TRACE ("pause at " + std::to_string ((paused - simulatorStart) / 1000) + " ms");
        EXPECT_TRUE (peerPlayingAt (peerLines, paused - 300'000));
        int64_t stoppedAt = -1;
        for (const auto& l : peerLines)
            if (l.kind == "playing" && l.a == 0.0 && l.micros > paused - 500'000
                && l.micros < resumed)
            {
                stoppedAt = l.micros;
                break;
            }
        EXPECT_GE (stoppedAt, 0) << "the session did not stop";
        // Stopped well within a second, as a deck the feed goes on without must be, and no
        // beat message from then on.
        EXPECT_FALSE (peerPlayingAt (peerLines, paused + 750'000));
        EXPECT_FALSE (peerPlayingAt (peerLines, resumed - 100'000));
        EXPECT_TRUE (peerPlayingAt (peerLines, resumed + 2'000'000));
        if (stoppedAt >= 0)
            stopDelays.push_back (stoppedAt - paused);

        int64_t lastBeat = -1;
        for (const auto& m : messages)
            if (m.path == "/zorvane/deck/3/beat" && m.micros > paused - 1'000'000
                && m.micros < resumed)
                lastBeat = m.micros;
        EXPECT_GE (lastBeat, 0) << "no beat message in the second before the pause";
        EXPECT_LT (lastBeat, paused + 750'000);
        if (lastBeat >= 0)
            lastBeatDelays.push_back (lastBeat - paused);
    }

    const auto [stopMedian, stopMax] = medianAndLargestMs (stopDelays);
    const auto [beatMedian, beatMax] = medianAndLargestMs (lastBeatDelays);
    std::printf ("pause -> session stopped: median %.1f ms, largest %.1f ms (%zu pauses); "
                 "pause -> last beat message: median %.1f ms, largest %.1f ms\n",
                 stopMedian, stopMax, stopDelays.size(), beatMedian, beatMax);
    writeFigures ("ZV_LINK_PAUSE_OUT",
                  juce::String (stopDelays.size()) + " " + juce::String (stopMedian, 1) + " "
                      + juce::String (stopMax, 1) + " " + juce::String (lastBeatDelays.size()) + " "
                      + juce::String (beatMedian, 1) + " " + juce::String (beatMax, 1));
}

// The DJ rides the Live deck's pitch fader (the simulator's --pitch-ride: up to +8 % over 4 s,
// held, a jump to -8 %, held, back over 4 s). The session's tempo follows the deck and its beats
// stay on the deck's beats, on the right place in the bar, through the ramps. How close is a
// benchmark figure (ZV_LINK_RIDE_OUT); the checks here catch only a tempo left behind or a
// wrong phase.
TEST_F (LinkEndToEnd, TempoAndBeatsFollowAPitchRide)
{
    startPeer();
    auto settings = zvtest::testSettings();
    settings.linkEnabled = true;
    zvtest::writeSettingsFile (settings);

    startSimulator (settings.port, { "--pitch-ride", "2:4" });
    main = std::make_unique<MainComponent>();
    pumpUntilElapsed (1.0);
    selectLiveDeck (2);
    pumpUntilElapsed (17.0);
    main.reset();
    peer->stop();
    simulator->stop();

    const auto sim = zvtest::readLog (simulatorLog(), true);
    const auto peerLines = zvtest::readLog (peerLog(), false);
    const auto beats = zvtest::trueBeats (sim, 2);
    ASSERT_FALSE (beats.empty());
    const auto at = [&] (double s) { return simulatorStart + (int64_t) (s * 1e6); };

    // The ramps (4-8 s up, 12-16 s down) and the holds around the jump at 10 s, leaving out the
    // second after the jump, in which the beat estimate starts afresh.
    const auto inRide = [&] (int64_t t)
    { return (t >= at (4.0) && t < at (10.0)) || (t >= at (11.0) && t < at (16.0)); };
    std::vector<int64_t> errors;
    std::vector<int64_t> tempoErrors; // in thousandths of a BPM
    double lowest = 1e9, highest = 0;
    int wrongPlace = 0;
    for (const auto& l : peerLines)
    {
        if (l.kind != "beat" || ! inRide (l.micros))
            continue;
        const auto& truth = zvtest::nearestBeat (beats, l.micros);
        errors.push_back (l.micros - truth.micros);
        if ((int) l.a != truth.beat - 1)
            ++wrongPlace;
    }
    for (const auto& b : beats)
    {
        if (! inRide (b.micros))
            continue;
        lowest = std::min (lowest, b.bpm);
        highest = std::max (highest, b.bpm);
        tempoErrors.push_back (
            (int64_t) std::llround (std::abs (peerTempoAt (peerLines, b.micros) - b.bpm) * 1000.0));
    }
    const auto summary = zvtest::summarise (errors);
    const auto [tempoMedian, tempoLargest] = medianAndLargestMs (tempoErrors); // in BPM
    std::printf ("pitch ride %.2f-%.2f BPM: session beats against the true beats: %zu beats, "
                 "median %.2f ms, p95 %.2f ms, %d on the wrong place; session tempo off by "
                 "median %.3f BPM, largest %.3f BPM\n",
                 lowest, highest, summary.count, summary.medianMs, summary.p95Ms, wrongPlace,
                 tempoMedian, tempoLargest);
    writeFigures ("ZV_LINK_RIDE_OUT",
                  juce::String (summary.count) + " " + juce::String (summary.medianMs, 3) + " "
                      + juce::String (summary.p95Ms, 3) + " " + juce::String (tempoMedian, 3) + " "
                      + juce::String (tempoLargest, 3) + " " + juce::String (lowest, 2) + " "
                      + juce::String (highest, 2));

    ASSERT_GT (highest - lowest, 0.12 * lowest) << "the simulator did not ride the pitch";
    ASSERT_GE (summary.count, 15u);
    EXPECT_LT (tempoMedian, 0.5) << "the session's tempo did not follow the deck";
    EXPECT_LT (summary.medianMs, 40.0);
    EXPECT_LE (wrongPlace, (int) summary.count / 4)
        << "session beats on the wrong place in the bar";
}
