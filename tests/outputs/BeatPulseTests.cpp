// The beat pulse: which beats are due when (plain schedule, walked through with made-up times),
// and the thread that gives them at their time (real clock, counts only).

#include "outputs/BeatPulse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <time.h>
#include <vector>

namespace
{
feed::BeatGrid grid (int64_t beatMicros, int beatInBar, double bpm, uint32_t epoch = 1)
{
    feed::BeatGrid g;
    g.valid = true;
    g.beatMicros = beatMicros;
    g.beatInBar = beatInBar;
    g.bpm = bpm;
    g.periodMicros = 60e6 / bpm;
    g.epoch = epoch;
    return g;
}

/** Walks `now` from `from` to `to` in `step`, collecting every pulse given. `change (now, s)`
    may replace grids on the way. */
template<typename Change>
std::vector<BeatPulseSchedule::Pulse> walk (BeatPulseSchedule& s, int64_t from, int64_t to,
                                            int64_t step, Change&& change)
{
    std::vector<BeatPulseSchedule::Pulse> given;
    std::array<BeatPulseSchedule::Pulse, 4> due;
    for (int64_t now = from; now <= to; now += step)
    {
        change (now, s);
        const int n = s.takeDue (now, due);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_LE (due[(size_t) i].atMicros, now);
            given.push_back (due[(size_t) i]);
        }
    }
    return given;
}

int64_t monotonicRawMicros()
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC_RAW, &ts);
    return (int64_t) ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}
} // namespace

TEST (BeatPulseSchedule, EveryBeatOnceAtItsTimeWithItsPlaceInTheBar)
{
    BeatPulseSchedule s;
    s.setGrid (1, grid (1'000'000, 3, 120.0));
    const auto given = walk (s, 1'000'000, 3'000'000, 1000, [] (int64_t, BeatPulseSchedule&) {});
    ASSERT_EQ (given.size(), 5u);
    const int bars[] = { 3, 4, 1, 2, 3 };
    for (size_t i = 0; i < given.size(); ++i)
    {
        EXPECT_EQ (given[i].deck, 2);
        EXPECT_EQ (given[i].beatInBar, bars[i]);
        EXPECT_EQ (given[i].atMicros, 1'000'000 + (int64_t) i * 500'000);
        EXPECT_DOUBLE_EQ (given[i].bpm, 120.0);
    }
    EXPECT_EQ (s.nextBeatAfter (3'000'000), 3'500'000);
    EXPECT_EQ (s.nextBeatAfter (3'000'001), 3'500'000);
}

// Grids corrected by a few milliseconds, or replaced by a new one (a seek, play after a pause),
// never give a beat twice nor two beats of a deck closer than half a beat.
TEST (BeatPulseSchedule, CorrectedOrNewGridsGiveNoBeatTwice)
{
    struct Case
    {
        const char* name;
        int64_t shift; // applied to the grid at 2.01 s
        uint32_t epoch;
        size_t expectedBeats;
    };
    const Case cases[] = {
        { "3 ms later", 3000, 1, 5 },
        { "3 ms earlier", -3000, 1, 5 },
        // Later: the new grid's beat at 2.2 s is 0.4 beat after the one given at 2.0 s: skipped.
        { "seek 0.4 beat later", 200'000, 2, 4 },
        // Earlier: its beat at 2.3 s is 0.6 beat after 2.0 s: given.
        { "seek 0.4 beat earlier", -200'000, 2, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BeatPulseSchedule s;
        s.setGrid (0, grid (1'000'000, 1, 120.0));
        const auto given =
            walk (s, 1'000'000, 3'100'000, 1000,
                  [&] (int64_t now, BeatPulseSchedule& sch)
                  {
                      if (now == 2'010'000)
                          sch.setGrid (0, grid (1'000'000 + c.shift, 1, 120.0, c.epoch));
                  });
        EXPECT_EQ (given.size(), c.expectedBeats);
        for (size_t i = 1; i < given.size(); ++i)
            EXPECT_GE (given[i].atMicros - given[i - 1].atMicros, 250'000) << i;
    }
}

TEST (BeatPulseSchedule, BeatsFoundTooLateAreSkippedAndInvalidGridsGiveNone)
{
    BeatPulseSchedule s;
    s.setGrid (0, grid (1'000'000, 1, 120.0));
    feed::BeatGrid invalid = grid (1'000'000, 1, 120.0);
    invalid.valid = false;
    s.setGrid (2, invalid);
    // Looking every 90 ms: the beats at 1.0 s and 1.5 s are found at 1.0 s and 1.54 s and given,
    // the beat at 2.0 s is first seen at 2.08 s (80 ms late) and skipped, the one at 2.5 s is
    // found at 2.53 s and given.
    const auto given = walk (s, 1'000'000, 3'000'000, 90'000, [] (int64_t, BeatPulseSchedule&) {});
    for (const auto& p : given)
        EXPECT_EQ (p.deck, 1);
    std::vector<int64_t> times;
    for (const auto& p : given)
        times.push_back (p.atMicros);
    EXPECT_EQ (times, (std::vector<int64_t> { 1'000'000, 1'500'000, 2'500'000 }));
    EXPECT_EQ (BeatPulseSchedule().nextBeatAfter (0), -1);
}

TEST (BeatPulseSchedule, SeveralDecksDueTogetherComeDeckOneFirst)
{
    BeatPulseSchedule s;
    for (int i = 3; i >= 0; --i)
        s.setGrid (i, grid (1'000'000, i + 1, 120.0));
    std::array<BeatPulseSchedule::Pulse, 4> due;
    ASSERT_EQ (s.takeDue (1'000'500, due), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (due[(size_t) i].deck, i + 1);
        EXPECT_EQ (due[(size_t) i].beatInBar, i + 1);
    }
    EXPECT_EQ (s.takeDue (1'000'600, due), 0);
}

// The thread on the real clock: a 600 BPM grid (100 ms beats) for one second gives about ten
// beats in bar order; after stop, none.
TEST (BeatPulse, GivesBeatsAtTheirTimeUntilStopped)
{
    BeatPulse pulse (monotonicRawMicros);
    std::mutex lock;
    std::vector<BeatPulseSchedule::Pulse> given;
    std::vector<int64_t> lateness;
    pulse.onBeat = [&] (const BeatPulseSchedule::Pulse& p)
    {
        const auto now = monotonicRawMicros();
        std::lock_guard<std::mutex> guard (lock);
        given.push_back (p);
        lateness.push_back (now - p.atMicros);
    };
    pulse.start();
    std::array<feed::BeatGrid, 4> grids {};
    const auto t0 = monotonicRawMicros();
    grids[2] = grid (t0, 1, 600.0);
    pulse.publish (grids);
    std::this_thread::sleep_for (std::chrono::milliseconds (1020));
    pulse.stop();
    const auto count = given.size();
    EXPECT_GE (count, 8u);
    EXPECT_LE (count, 11u);
    for (size_t i = 0; i < count; ++i)
    {
        EXPECT_EQ (given[i].deck, 3);
        // A loaded machine may wake the thread late for the first beat (then skipped): the
        // place in the bar follows each beat's own time.
        const auto k = (given[i].atMicros - t0 + 50'000) / 100'000;
        EXPECT_EQ (given[i].beatInBar, (int) (k % 4) + 1);
        EXPECT_LE (lateness[i], BeatPulseSchedule::lateLimitMicros);
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (250));
    EXPECT_EQ (given.size(), count);
}

TEST (BeatPulse, ABeatCallbackThatThrowsCostsThatBeatOnlyAndIsCounted)
{
    BeatPulse pulse (monotonicRawMicros);
    std::atomic<int> calls { 0 };
    pulse.onBeat = [&] (const BeatPulseSchedule::Pulse&)
    {
        // Every other beat fails, as a send whose message cannot be built would.
        if (calls++ % 2 == 0)
            throw std::runtime_error ("no memory for the message");
    };
    pulse.start();
    std::array<feed::BeatGrid, 4> grids {};
    grids[0] = grid (monotonicRawMicros(), 1, 600.0);
    pulse.publish (grids);
    std::this_thread::sleep_for (std::chrono::milliseconds (820));
    const int given = calls.load();
    pulse.stop();

    EXPECT_GE (given, 6) << "the beats went on after the first failure";
    EXPECT_EQ (pulse.getFailures(), (given + 1) / 2);
    EXPECT_EQ (pulse.getLastFailure(), "a beat could not be sent: no memory for the message");
}
