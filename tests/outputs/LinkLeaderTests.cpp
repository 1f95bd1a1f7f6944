// The Link leader's decisions against a session kept in the test: what it changes, and whether
// the session then sits on the Live deck's bar.

#include "outputs/BeatOutputs.h"
#include "outputs/LinkLeader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double period = 500000.0; // 120 BPM

feed::BeatGrid gridAt (int64_t beatMicros, int beatInBar, uint32_t epoch = 1)
{
    feed::BeatGrid g;
    g.valid = true;
    g.beatMicros = beatMicros;
    g.beatInBar = beatInBar;
    g.bpm = 120.0;
    g.periodMicros = period;
    g.epoch = epoch;
    return g;
}

/** A session timeline: beat b at time t0, at `tempo`. */
struct Session
{
    double tempo = 100.0;
    double beatAtZero = 0.3; // beat at time 0
    bool playing = false;

    double beatAt (int64_t t) const { return beatAtZero + (double) t / (60e6 / tempo); }

    LinkSession::Timeline at (int64_t t) const
    {
        LinkSession::Timeline tl;
        tl.tempo = tempo;
        tl.beat = beatAt (t);
        tl.phase = std::fmod (std::fmod (tl.beat, 4.0) + 4.0, 4.0);
        tl.playing = playing;
        return tl;
    }

    void apply (const LinkSession::Change& c, int64_t t)
    {
        if (c.tempo)
        {
            const double b = beatAt (t);
            tempo = *c.tempo;
            beatAtZero = b - (double) t / (60e6 / tempo);
        }
        if (c.forcedBeat)
            beatAtZero += *c.forcedBeat - beatAt (t);
        if (c.playing)
            playing = *c.playing;
    }
};

LinkLeader::Input playingInput (int64_t now, const Session& s, const feed::BeatGrid& grid,
                                int deck = 2)
{
    LinkLeader::Input in;
    in.nowMicros = now;
    in.session = s.at (now);
    in.liveDeck = deck;
    in.livePlaying = true;
    in.liveBpm = 120.0;
    in.liveGrid = grid;
    return in;
}

/** Session phase minus the deck's phase at `t` (deck beat 1 = phase 0), in microseconds. */
double phaseErrorMicros (const Session& s, const feed::BeatGrid& g, int64_t t)
{
    const double deck = (g.beatInBar - 1) + g.beatsAt (t);
    double e = std::fmod (s.at (t).phase - deck, 4.0);
    if (e >= 2.0)
        e -= 4.0;
    if (e < -2.0)
        e += 4.0;
    return e * period;
}
} // namespace

TEST (LinkLeader, TakesTheLiveDecksTempoAndPutsItsFirstBeatOnPhaseZero)
{
    LinkLeader leader;
    Session s;
    const auto grid = gridAt (10'000'000, 3);
    const int64_t now = 10'120'000;
    const auto change = leader.decide (playingInput (now, s, grid));
    ASSERT_TRUE (change.tempo);
    EXPECT_DOUBLE_EQ (*change.tempo, 120.0);
    ASSERT_TRUE (change.forcedBeat);
    EXPECT_FALSE (change.playing); // start/stop sync is off
    s.apply (change, now);
    EXPECT_NEAR (phaseErrorMicros (s, grid, now), 0.0, 1.0);
    EXPECT_NEAR (phaseErrorMicros (s, grid, now + 3'000'000), 0.0, 1.0);
    // Beat 3 of the deck at 10 s is phase 2 of the session.
    EXPECT_NEAR (s.at (10'000'000).phase, 2.0, 1e-6);
    EXPECT_EQ (leader.leadingDeck(), 2);
}

TEST (LinkLeader, LatencyOffsetPublishesBeatsEarlierWhenPositive)
{
    for (const double ms : { 25.0, -40.0, 100.0 })
    {
        LinkLeader leader;
        Session s;
        const auto grid = gridAt (10'000'000, 1);
        auto in = playingInput (10'100'000, s, grid);
        in.latencyMs = ms;
        s.apply (leader.decide (in), in.nowMicros);
        // The session's beat 1 (phase 0) comes `ms` before the deck's.
        const auto sessionDownbeat = 10'000'000 - (int64_t) (ms * 1000.0);
        EXPECT_NEAR (std::fmod (s.at (sessionDownbeat).phase + 0.5, 4.0) - 0.5, 0.0, 1e-5) << ms;
    }
}

TEST (LinkLeader, SmallErrorsAreCorrectedInSmallStepsAndTinyOnesLeftAlone)
{
    LinkLeader leader;
    Session s;
    auto grid = gridAt (10'000'000, 1);
    int64_t now = 10'100'000;
    s.apply (leader.decide (playingInput (now, s, grid)), now);

    // The estimate moves 3 ms later: no jump, steps of at most maxStepMicros per tick.
    grid.beatMicros += 3000;
    double before = phaseErrorMicros (s, grid, now);
    EXPECT_NEAR (before, 3000.0, 1.0);
    int ticks = 0;
    while (std::abs (phaseErrorMicros (s, grid, now)) > LinkLeader::deadbandMicros && ticks < 100)
    {
        now += 14000;
        const auto c = leader.decide (playingInput (now, s, grid));
        ASSERT_TRUE (c.forcedBeat);
        s.apply (c, now);
        const double after = phaseErrorMicros (s, grid, now);
        EXPECT_LE (std::abs (before - after), LinkLeader::maxStepMicros + 1.0);
        before = after;
        ++ticks;
    }
    EXPECT_EQ (ticks, 6); // 3 ms in 0.5 ms steps

    // Within the dead band nothing is forced (and the tempo already matches).
    grid.beatMicros += 200;
    now += 14000;
    EXPECT_TRUE (leader.decide (playingInput (now, s, grid)).empty());
}

// A new grid (play after a pause, a seek, a load), another Live deck, or a session moved by
// someone else by more than an eighth of a beat: the session jumps to the deck at once.
TEST (LinkLeader, JumpsOnNewGridNewDeckOrLargeError)
{
    struct Case
    {
        const char* name;
        int64_t shift;
        uint32_t epoch;
        int deck;
    };
    const Case cases[] = {
        { "new epoch", 100'000, 2, 2 },
        { "other deck", 100'000, 1, 3 },
        { "session off by a quarter beat", 125'000, 1, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LinkLeader leader;
        Session s;
        auto grid = gridAt (10'000'000, 1);
        int64_t now = 10'100'000;
        s.apply (leader.decide (playingInput (now, s, grid)), now);

        grid.beatMicros += c.shift;
        grid.epoch = c.epoch;
        now += 14000;
        s.apply (leader.decide (playingInput (now, s, grid, c.deck)), now);
        EXPECT_NEAR (phaseErrorMicros (s, grid, now), 0.0, 1.0);
        EXPECT_EQ (leader.leadingDeck(), c.deck);
    }
    // Without any of these, the same 100 ms error is corrected by one small step only.
    LinkLeader leader;
    Session s;
    auto grid = gridAt (10'000'000, 1);
    s.apply (leader.decide (playingInput (10'100'000, s, grid)), 10'100'000);
    grid.beatMicros += 50'000;
    s.apply (leader.decide (playingInput (10'114'000, s, grid)), 10'114'000);
    EXPECT_NEAR (phaseErrorMicros (s, grid, 10'114'000), 50'000.0 - LinkLeader::maxStepMicros, 1.0);
}

// Start/stop sync follows the Live deck's play state; without it the play state is left alone.
// No Live deck, or a deck that does not play: tempo kept, phase not forced.
TEST (LinkLeader, StartStopAndNoLeading)
{
    struct Case
    {
        int deck;
        bool playing, sync, sessionPlaying;
        bool expectPlayingChange;
        bool expectedPlaying;
    };
    const Case cases[] = {
        { 2, true, true, false, true, true },    { 2, false, true, true, true, false },
        { 2, true, true, true, false, false },   { 2, false, true, false, false, false },
        { 2, false, false, true, false, false }, { 2, true, false, false, false, false },
        { 0, false, true, true, false, false },  { 5, true, true, true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "deck " << c.deck << " playing " << c.playing
                                         << " sync " << c.sync << " session " << c.sessionPlaying);
        LinkLeader leader;
        Session s;
        s.playing = c.sessionPlaying;
        auto in = playingInput (10'100'000, s, gridAt (10'000'000, 1), c.deck);
        in.livePlaying = c.playing;
        in.startStopSync = c.sync;
        const auto change = leader.decide (in);
        EXPECT_EQ ((bool) change.playing, c.expectPlayingChange);
        EXPECT_EQ (change.playing.value_or (false), c.expectedPlaying);
        const bool leads = c.playing && c.deck >= 1 && c.deck <= 4;
        EXPECT_EQ ((bool) change.tempo, leads);
        EXPECT_EQ ((bool) change.forcedBeat, leads);
        EXPECT_EQ (leader.leadingDeck(), leads ? c.deck : 0);
    }
}

TEST (LinkLeader, TempoOnlyUntilTheGridIsKnown)
{
    LinkLeader leader;
    Session s;
    auto in = playingInput (10'100'000, s, {});
    const auto change = leader.decide (in);
    EXPECT_TRUE (change.tempo);
    EXPECT_FALSE (change.forcedBeat);
    EXPECT_EQ (leader.leadingDeck(), 0);
}

// The peer count as the header and the settings window show it.
TEST (LinkStatus, CountsOnePeerInTheSingular)
{
    const std::pair<int, const char*> cases[] = { { 0, "Link \xc2\xb7 0 peers" },
                                                  { 1, "Link \xc2\xb7 1 peer" },
                                                  { 2, "Link \xc2\xb7 2 peers" },
                                                  { 11, "Link \xc2\xb7 11 peers" } };
    for (const auto& [peers, text] : cases)
        EXPECT_EQ (BeatOutputs::peersText (peers), juce::String::fromUTF8 (text)) << peers;
}
