// The Live deck's position as timecode, on a simulated feed: a DJ system sending 30 deck-state
// datagrams a second, the update tick feeding the shared DeckMotion every 14 ms, and an output
// asking for the time every 5 ms. Every time is simulated.
#include "timecode/TimecodeClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
using timecode::FrameRate;
using timecode::TimecodeFollower;
using timecode::TimecodeSource;

constexpr int64_t t0 = 1000000000; // any non-zero start on the arrival clock

/** Runs the feed, the tick and one output; `positionAt` gives the deck's true track seconds at
    a time (seconds since start), or NaN while the deck sends nothing. */
struct Simulation
{
    std::function<double (double)> positionAt;
    FrameRate rate = FrameRate::fps25;
    int64_t startFrame = 90000; // 01:00:00:00 at 25 fps
    uint32_t epoch = 1;

    feed::DeckMotion motion;
    TimecodeFollower follower;
    TimecodeSource source;
    int64_t now = t0;
    int64_t nextDatagram = t0, nextTick = t0;
    int64_t newestArrival = 0;

    struct Output
    {
        double seconds;     // simulated time
        double truth;       // true track seconds, NaN while silent
        timecode::TimecodeNow tc;
    };

    /** Advances to `untilSeconds`, calling `sink` at every output moment. */
    void run (double untilSeconds, const std::function<void (const Output&)>& sink)
    {
        const auto until = t0 + (int64_t) std::llround (untilSeconds * 1e6);
        for (; now <= until; now += 5000)
        {
            const auto s = (double) (now - t0) * 1e-6;
            if (now >= nextDatagram)
            {
                nextDatagram += 33333;
                const auto p = positionAt (s);
                if (! std::isnan (p))
                {
                    newestArrival = now;
                    motion.update ({ p, p / 300.0, 300.0, now }, now);
                }
            }
            if (now >= nextTick)
            {
                nextTick += 14000;
                motion.feedHeard (newestArrival);
                source = { true, epoch, rate, startFrame, motion.snapshot() };
            }
            sink ({ s, positionAt (s), follower.at (source, now) });
        }
    }
};

TEST (TimecodeFollower, FollowsAPlayingDeckWithinAFrameAndNeverStepsBack)
{
    for (double pace : { 1.0, 1.08, 0.92 })
    {
        Simulation sim;
        sim.positionAt = [pace] (double s) { return 12.0 + s * pace; };
        double last = -1.0;
        int jumps = 0, checked = 0;
        sim.run (10.0, [&] (const Simulation::Output& o)
        {
            if (! o.tc.running)
                return;
            jumps += o.tc.jumped ? 1 : 0;
            EXPECT_GE (o.tc.frame, last) << "backwards at " << o.seconds;
            last = o.tc.frame;
            if (o.seconds > 1.0)
            {
                ++checked;
                EXPECT_NEAR (o.tc.frame, 90000.0 + o.truth * 25.0, 1.0) << pace << " at " << o.seconds;
                EXPECT_NEAR (o.tc.speed, pace, 0.02);
            }
        });
        EXPECT_EQ (jumps, 1) << "only the start is a jump, pace " << pace;
        EXPECT_GT (checked, 1500);
    }
}

TEST (TimecodeFollower, PausedOrSilentDeckSendsNothingButAHiccupDoesNot)
{
    Simulation sim;
    // Plays 2 s, the whole feed drops for 1 s (a Wi-Fi hiccup), plays on, pauses at 6 s.
    sim.positionAt = [] (double s)
    {
        if (s >= 2.0 && s < 3.0)
            return std::nan ("");
        return s < 6.0 ? 30.0 + s : 36.0;
    };
    int runningDuringGap = 0, gapChecks = 0, runningWhilePaused = 0, jumpsAfterGap = 0;
    sim.run (9.0, [&] (const Simulation::Output& o)
    {
        if (o.seconds > 2.3 && o.seconds < 3.0)
        {
            ++gapChecks;
            if (o.tc.running)
            {
                ++runningDuringGap;
                // Moves on at the deck's pace: within a frame of where the music is.
                EXPECT_NEAR (o.tc.frame, 90000.0 + (30.0 + o.seconds) * 25.0, 1.0) << o.seconds;
            }
        }
        if (o.seconds > 3.0 && o.seconds < 5.0 && o.tc.jumped)
            ++jumpsAfterGap;
        if (o.seconds > 6.5)
            runningWhilePaused += o.tc.running ? 1 : 0;
    });
    EXPECT_EQ (runningDuringGap, gapChecks);
    EXPECT_EQ (jumpsAfterGap, 0) << "the feed's return is no jump";
    EXPECT_EQ (runningWhilePaused, 0);
}

TEST (TimecodeFollower, CuesAndNewEpochsAreJumpsSmallCorrectionsAreNot)
{
    Simulation sim;
    // A cue forward at 3 s, one back at 5 s, and at 7 s the DJ system's position lags 0.1 s
    // (a correction smaller than a jump).
    sim.positionAt = [] (double s)
    {
        if (s < 3.0)
            return 10.0 + s;
        if (s < 5.0)
            return 40.0 + s;
        return s < 7.0 ? 20.0 + s : 19.9 + s;
    };
    std::vector<double> jumpTimes;
    double last = 0.0;
    sim.run (9.0, [&] (const Simulation::Output& o)
    {
        if (o.tc.jumped)
        {
            jumpTimes.push_back (o.seconds);
        }
        else if (o.tc.running)
        {
            EXPECT_GE (o.tc.frame, last) << o.seconds;
        }
        last = o.tc.frame;
        if (o.tc.running && o.seconds > 8.0)
        {
            EXPECT_NEAR (o.tc.frame, 90000.0 + o.truth * 25.0, 1.0);
        }
    });
    ASSERT_EQ (jumpTimes.size(), 3u);
    EXPECT_NEAR (jumpTimes[1], 3.0, 0.06);
    EXPECT_NEAR (jumpTimes[2], 5.0, 0.06);

    // Same position, new epoch (another track's start, the Live deck moved): a jump.
    TimecodeFollower f;
    auto source = sim.source;
    const auto first = f.at (source, sim.now);
    ASSERT_TRUE (first.running);
    EXPECT_FALSE (f.at (source, sim.now + 1000).jumped);
    ++source.epoch;
    EXPECT_TRUE (f.at (source, sim.now + 2000).jumped);
    source.active = false;
    EXPECT_FALSE (f.at (source, sim.now + 3000).running);
}

TEST (TimecodeSourceBox, ReadersNeverSeeAHalfWrittenSource)
{
    // Every word of each published source derives from one counter; a torn read mixes two.
    const auto fill = [] (uint32_t n)
    {
        TimecodeSource s;
        s.active = true;
        s.epoch = n;
        s.startFrame = (int64_t) n * 3;
        auto& m = s.motion;
        m.lastArrivalMicros = m.referenceMicros = m.anchorMicros = m.fadeMicros =
            m.graceUntilMicros = (int64_t) n * 7;
        m.lineSeconds = m.rate = m.offsetSeconds = m.sampleSeconds = m.sampleNormalized =
            m.normalizedPerSecond = (double) n;
        return s;
    };
    timecode::TimecodeSourceBox box;
    box.publish (fill (0));
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 }, reads { 0 };

    std::thread reader ([&]
    {
        TimecodeSource s;
        while (! done.load (std::memory_order_relaxed))
            if (box.read (s))
            {
                reads.fetch_add (1, std::memory_order_relaxed);
                const auto expected = fill (s.epoch);
                if (std::memcmp (&s.motion, &expected.motion, sizeof (s.motion)) != 0
                    || s.startFrame != expected.startFrame)
                    torn.fetch_add (1, std::memory_order_relaxed);
            }
    });
    // Writes for half a second and until the reader has read often enough to have met writes
    // under way.
    const auto until = juce::Time::getMillisecondCounter() + 500;
    for (uint32_t n = 1; juce::Time::getMillisecondCounter() < until || reads.load() < 100000; ++n)
        box.publish (fill (n));
    done = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0) << "of " << reads.load();
}
} // namespace
