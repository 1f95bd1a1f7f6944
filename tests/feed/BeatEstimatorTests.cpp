// The beat estimator against a simulated feed: a deck whose beats fall at known times, datagrams
// sent 30 times a second with jitter and arriving late now and then, looked at by a 14 ms tick.

#include "feed/BeatEstimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
using feed::BeatEstimator;
using feed::BeatGrid;

/** A deck playing at `bpm` from `firstBeat` (µs, beat 1 there), a sender and a tick. */
struct FeedRun
{
    double bpm = 124.0;
    int64_t firstBeat = 1'000'000;
    double sendEveryMicros = 1e6 / 30.0;
    int64_t sendJitterMicros = 1500; // the sender's loop wakes late by up to this
    double lateChance = 0.0;         // share of datagrams held up on the way
    int64_t lateMicros = 30000;
    uint32_t seed = 7;

    // Position jumps: from `at` on the deck's beat times are shifted by `by` µs.
    struct Seek
    {
        int64_t at, by;
    };
    std::vector<Seek> seeks;
    // The deck does not play between these times (and then resumes where it was).
    int64_t pauseFrom = -1, pauseUntil = -1;
    // No datagram is sent between these times; the deck plays on (and counts as playing).
    int64_t silentFrom = -1, silentUntil = -1;
    // Datagrams sent between these times arrive `lateMicros` late.
    int64_t lateFrom = -1, lateUntil = -1;

    double period() const { return 60e6 / bpm; }

    int64_t shiftAt (int64_t t) const
    {
        int64_t shift = 0;
        for (const auto& s : seeks)
            if (t >= s.at)
                shift += s.by;
        if (pauseFrom >= 0 && t >= pauseUntil)
            shift += pauseUntil - pauseFrom;
        return shift;
    }

    bool playingAt (int64_t t) const
    {
        return ! (pauseFrom >= 0 && t >= pauseFrom && t < pauseUntil);
    }

    /** The deck's beat number (1-4) at time t. */
    int beatAt (int64_t t) const
    {
        const double x = std::floor ((double) (t - firstBeat - shiftAt (t)) / period());
        return (int) (((long long) x % 4 + 4) % 4) + 1;
    }

    /** The true time of the last beat at or before t, with its number. */
    std::pair<int64_t, int> trueBeatAtOrBefore (int64_t t) const
    {
        const auto base = firstBeat + shiftAt (t);
        const double k = std::floor ((double) (t - base) / period());
        return { base + (int64_t) std::llround (k * period()), beatAt (t) };
    }

    /** Runs until `end`, calling `check (now, grid)` after every tick. */
    template<typename Check>
    void run (BeatEstimator& estimator, int64_t end, Check&& check) const
    {
        std::mt19937 rng (seed);
        std::uniform_int_distribution<int64_t> jitter (0, sendJitterMicros);
        std::uniform_real_distribution<double> chance (0.0, 1.0);

        struct Datagram
        {
            int64_t arrival;
            int beat;
            bool playing;
        };
        std::vector<Datagram> datagrams;
        for (double s = 0; s < (double) end; s += sendEveryMicros)
        {
            const auto sent = (int64_t) s + jitter (rng);
            if (sent >= silentFrom && sent < silentUntil)
                continue;
            auto arrival = sent + 150;
            if (chance (rng) < lateChance || (sent >= lateFrom && sent < lateUntil))
                arrival += lateMicros;
            datagrams.push_back ({ arrival, beatAt (sent), playingAt (sent) });
        }
        std::stable_sort (datagrams.begin(), datagrams.end(),
                          [] (const Datagram& a, const Datagram& b)
                          { return a.arrival < b.arrival; });

        size_t next = 0;
        Datagram latest { 0, 1, false };
        for (int64_t now = 0; now < end; now += 14000)
        {
            while (next < datagrams.size() && datagrams[next].arrival <= now)
                latest = datagrams[next++];
            if (latest.arrival > 0)
                estimator.observe (latest.arrival, latest.beat, bpm, latest.playing);
            check (now, estimator.grid());
        }
    }
};

/** Error of the grid's beat against the true beat (µs); checks its place in the bar too. */
int64_t errorOf (const FeedRun& run, int64_t now, const BeatGrid& grid)
{
    const auto [trueTime, trueBeat] =
        run.trueBeatAtOrBefore (grid.beatMicros + (int64_t) (run.period() / 2));
    EXPECT_EQ (grid.beatInBar, trueBeat) << "at " << now;
    return grid.beatMicros - trueTime;
}

int64_t percentile (std::vector<int64_t> values, double p)
{
    for (auto& v : values)
        v = std::abs (v);
    std::sort (values.begin(), values.end());
    return values.empty() ? -1
                          : values[(size_t) std::min<double> ((double) values.size() - 1,
                                                              p * (double) values.size())];
}
} // namespace

TEST (BeatEstimator, NoGridBeforeTheFirstBeatChange)
{
    BeatEstimator e;
    e.observe (1000, 2, 120.0, true);
    e.observe (34000, 2, 120.0, true);
    EXPECT_FALSE (e.grid().valid);
    e.observe (67000, 3, 120.0, true);
    ASSERT_TRUE (e.grid().valid);
    EXPECT_EQ (e.grid().beatInBar, 3);
    EXPECT_GE (e.grid().beatMicros, 34000);
    EXPECT_LE (e.grid().beatMicros, 67000);
    EXPECT_DOUBLE_EQ (e.grid().periodMicros, 500000.0);
}

TEST (BeatEstimator, GridHelpersCountBeatsAndBars)
{
    BeatGrid g;
    g.valid = true;
    g.beatMicros = 1'000'000;
    g.beatInBar = 3;
    g.periodMicros = 500000.0;
    EXPECT_EQ (g.timeOfBeat (2), 2'000'000);
    EXPECT_EQ (g.timeOfBeat (-1), 500'000);
    EXPECT_EQ (g.beatInBarOf (0), 3);
    EXPECT_EQ (g.beatInBarOf (1), 4);
    EXPECT_EQ (g.beatInBarOf (2), 1);
    EXPECT_EQ (g.beatInBarOf (-3), 4);
    EXPECT_DOUBLE_EQ (g.beatsAt (1'250'000), 0.5);
}

// Steady playing at several tempos, with and without held-up datagrams: after four beats the
// grid is within a few milliseconds of the true beats and never jumps. Where a beat lasts a whole
// number of datagram intervals (120 BPM at 30 datagrams a second) every beat gives the same
// window, so the grid cannot do better than its middle: up to half an interval off.
TEST (BeatEstimator, SteadyPlayLocksWithinMilliseconds)
{
    struct Case
    {
        double bpm;
        double lateChance;
        int64_t medianLimitMicros, p95LimitMicros;
    };
    const Case cases[] = {
        { 124.0, 0.0, 2000, 6000 },  { 93.7, 0.0, 2000, 6000 },  { 174.2, 0.0, 6000, 6000 },
        { 124.0, 0.05, 2000, 7000 }, { 128.0, 0.1, 2000, 7000 }, { 120.0, 0.0, 17500, 17500 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("bpm " + std::to_string (c.bpm) + " late " + std::to_string (c.lateChance));
        FeedRun run;
        run.bpm = c.bpm;
        run.lateChance = c.lateChance;
        BeatEstimator e;
        std::vector<int64_t> errors;
        uint32_t epoch = 0;
        run.run (e, 30'000'000,
                 [&] (int64_t now, const BeatGrid& g)
                 {
                     if (now < run.firstBeat + 4 * (int64_t) run.period())
                         return;
                     ASSERT_TRUE (g.valid) << now;
                     if (epoch == 0)
                         epoch = g.epoch;
                     EXPECT_EQ (g.epoch, epoch) << "jumped at " << now;
                     errors.push_back (errorOf (run, now, g));
                 });
        std::printf ("bpm %.1f late %.2f: median %lld p95 %lld us\n", c.bpm, c.lateChance,
                     (long long) percentile (errors, 0.5), (long long) percentile (errors, 0.95));
        EXPECT_LE (percentile (errors, 0.95), c.p95LimitMicros);
        EXPECT_LE (percentile (errors, 0.5), c.medianLimitMicros);
    }
}

// A seek moves the beats by a fraction of a beat: the grid starts afresh (new epoch) and is right
// again within two beats. Seeks by whole bars keep the beat sequence and are caught by timing;
// seeks that break the sequence are caught at once.
TEST (BeatEstimator, SeekStartsANewGrid)
{
    for (const int64_t by : { 180'000, -220'000, 1'451'000, 60'000 })
    {
        SCOPED_TRACE ("seek by " + std::to_string (by));
        FeedRun run;
        const int64_t seekAt = 10'000'000;
        run.seeks.push_back ({ seekAt, by });
        BeatEstimator e;
        uint32_t epochBefore = 0;
        std::vector<int64_t> errorsAfter;
        run.run (e, 20'000'000,
                 [&] (int64_t now, const BeatGrid& g)
                 {
                     if (now < seekAt && now > 5'000'000)
                         epochBefore = g.epoch;
                     if (now > seekAt + 3 * (int64_t) run.period())
                     {
                         ASSERT_TRUE (g.valid) << now;
                         EXPECT_NE (g.epoch, epochBefore) << now;
                         errorsAfter.push_back (errorOf (run, now, g));
                     }
                 });
        EXPECT_LE (percentile (errorsAfter, 0.95), 8000);
    }
}

// Paused, the deck has no grid; playing again, a new grid (new epoch) follows the deck.
TEST (BeatEstimator, PauseDropsTheGridAndPlayStartsANewOne)
{
    FeedRun run;
    run.pauseFrom = 8'000'000;
    run.pauseUntil = 11'300'000;
    BeatEstimator e;
    uint32_t epochBefore = 0;
    bool sawInvalid = false;
    std::vector<int64_t> errorsAfter;
    run.run (e, 20'000'000,
             [&] (int64_t now, const BeatGrid& g)
             {
                 if (now > 6'000'000 && now < run.pauseFrom)
                     epochBefore = g.epoch;
                 if (now > run.pauseFrom + 100'000 && now < run.pauseUntil)
                 {
                     sawInvalid = true;
                     EXPECT_FALSE (g.valid) << now;
                 }
                 if (now > run.pauseUntil + 3 * (int64_t) run.period())
                 {
                     ASSERT_TRUE (g.valid);
                     EXPECT_NE (g.epoch, epochBefore);
                     errorsAfter.push_back (errorOf (run, now, g));
                 }
             });
    EXPECT_TRUE (sawInvalid);
    EXPECT_LE (percentile (errorsAfter, 0.95), 8000);
}

// The feed falls silent while the deck plays on (a network hiccup): the grid keeps counting
// beats through the silence and goes on with the same epoch and close to the true beats when the
// datagrams return. A seek during the silence still starts a new grid.
TEST (BeatEstimator, AFeedSilenceKeepsTheGridWhileTheDeckPlaysOn)
{
    struct Case
    {
        double bpm;
        int64_t silence;
        int64_t seekBy;          // at the middle of the silence; 0: none
        bool lateReturn = false; // the silence ends 35 ms before a beat, and the datagrams of
                                 // the next 100 ms arrive 80 ms late (a busy receiver)
    };
    const Case cases[] = { { 124.0, 1'000'000, 0 },         { 93.7, 700'000, 0 },
                           { 174.2, 1'300'000, 0 },         { 128.0, 2'000'000, 0 },
                           { 120.0, 1'000'000, 0 },         { 124.0, 1'000'000, 180'000 },
                           { 124.0, 1'000'000, 1'451'000 }, { 124.0, 1'000'000, 0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("bpm " + std::to_string (c.bpm) + " silence " + std::to_string (c.silence)
                      + " seek " + std::to_string (c.seekBy) + (c.lateReturn ? " late" : ""));
        FeedRun run;
        run.bpm = c.bpm;
        run.silentFrom = 10'000'000;
        run.silentUntil = run.silentFrom + c.silence;
        if (c.lateReturn)
        {
            const auto beats =
                std::ceil ((double) (run.silentUntil - run.firstBeat) / run.period());
            run.silentUntil = run.firstBeat + (int64_t) (beats * run.period()) - 35'000;
            run.lateFrom = run.silentUntil;
            run.lateUntil = run.silentUntil + 100'000;
            run.lateMicros = 80'000;
        }
        if (c.seekBy != 0)
            run.seeks = { { run.silentFrom + c.silence / 2, c.seekBy } };
        BeatEstimator e;
        uint32_t epochBefore = 0;
        std::vector<int64_t> errorsAfter;
        run.run (e, 20'000'000,
                 [&] (int64_t now, const BeatGrid& g)
                 {
                     if (now > 6'000'000 && now < run.silentFrom)
                         epochBefore = g.epoch;
                     if (now < 6'000'000 || (c.seekBy != 0 && now > run.silentFrom))
                         return;
                     ASSERT_TRUE (g.valid) << now;
                     EXPECT_EQ (g.epoch, epochBefore) << "jumped at " << now;
                     if (now > run.silentUntil)
                         errorsAfter.push_back (errorOf (run, now, g));
                 });
        if (c.seekBy != 0)
        {
            EXPECT_TRUE (e.grid().valid);
            EXPECT_NE (e.grid().epoch, epochBefore);
            continue;
        }
        // 120 BPM: every beat gives the same window, up to half a datagram interval off.
        EXPECT_LE (percentile (errorsAfter, 0.95), c.bpm == 120.0 ? 17500 : 8000);
    }
}

TEST (BeatEstimator, ResetForgetsTheGridAndTheLastDatagram)
{
    BeatEstimator e;
    e.observe (0, 1, 120.0, true);
    e.observe (33000, 2, 120.0, true);
    ASSERT_TRUE (e.grid().valid);
    const auto epoch = e.grid().epoch;
    e.reset();
    EXPECT_FALSE (e.grid().valid);
    // The first datagram after a reset only sets the beat: a change needs two.
    e.observe (66000, 3, 120.0, true);
    EXPECT_FALSE (e.grid().valid);
    e.observe (99000, 4, 120.0, true);
    ASSERT_TRUE (e.grid().valid);
    EXPECT_NE (e.grid().epoch, epoch);
}

// Values the feed can send that say nothing about beats: no grid from them.
TEST (BeatEstimator, BeatsOutsideOneToFourAndZeroTempoGiveNoGrid)
{
    struct Case
    {
        int beatA, beatB;
        double bpm;
    };
    for (const auto& c : { Case { 0, 1, 120.0 }, Case { 4, 5, 120.0 }, Case { 1, 2, 0.0 },
                           Case { 1, 2, -120.0 }, Case { 1, 3, 120.0 } })
    {
        BeatEstimator e;
        e.observe (0, c.beatA, c.bpm, true);
        e.observe (33000, c.beatB, c.bpm, true);
        EXPECT_FALSE (e.grid().valid) << c.beatA << " " << c.beatB << " " << c.bpm;
    }
}
