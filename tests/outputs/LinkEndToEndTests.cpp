// Ableton Link led from the Live deck, end to end: the deck feed simulator feeds a real main
// component, a Link peer of our own (link_test_peer) records the session. Both record on
// CLOCK_MONOTONIC_RAW, the clock Link keeps its session on.
//
// Link announces itself on every network interface: this binary runs only inside a network
// namespace of its own (see tests/outputs/CMakeLists.txt) and refuses to run anywhere else.

#include "BeatLogs.h"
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
