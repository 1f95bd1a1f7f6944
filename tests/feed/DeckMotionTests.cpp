// Deck motion between datagrams, driven by a synthetic feed on an injected clock: a sender at
// 30 datagrams per second whose datagrams arrive with seeded jitter and loss, a 14 ms tick
// that feeds DeckMotion, and a 60 Hz render loop that evaluates the snapshot the tick last
// handed over. Every time is simulated; nothing here waits or reads a clock.
#include "feed/DeckMotion.h"
#include "feed/MonotonicClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
using feed::DeckMotion;
using feed::MotionSample;
using feed::MotionState;

constexpr int64_t datagramMicros = 33333; // 30 per second
constexpr int64_t tickMicros = 14000;
constexpr int64_t frameMicros = 16667; // 60 per second
constexpr int64_t latencyMicros = 2000;
constexpr double trackLength = 300.0;

int64_t micros (double seconds)
{
    return (int64_t) std::llround (seconds * 1.0e6);
}

/** Where the deck truly is: a piecewise description evaluated at sender time. */
struct Truth
{
    std::function<double (double)> positionAt; // seconds of track at sender time (seconds)
    std::function<bool (double)> sending = [] (double) { return true; };
    // The other decks' datagrams (30 a second, 11 ms after this deck's) while this says so; none
    // when empty.
    std::function<bool (double)> othersSending {};
};

struct Frame
{
    int64_t micros;
    double drawn;
    double truth; // deck position this frame should show (the sender's position one latency ago)
    MotionState state;
};

struct FeedOptions
{
    double jitterMs = 5.0;
    double lossPercent = 10.0;
    bool duplicate = false;
    uint32_t seed = 1;
};

/** Runs sender, tick and render from `from` to `to` seconds and returns every rendered frame.
    `onTick` may act on the motion at a tick (e.g. a track change). */
std::vector<Frame> run (const Truth& truth, double to, FeedOptions options = {},
                        const std::function<void (DeckMotion&, int64_t)>& onTick = {},
                        int64_t* longestSilenceMicros = nullptr)
{
    std::mt19937 rng (options.seed);
    std::uniform_real_distribution<double> jitter (-options.jitterMs, options.jitterMs);
    std::uniform_real_distribution<double> chance (0.0, 100.0);

    // The datagrams as the receiver stamps them, in arrival order.
    std::vector<MotionSample> arrivals;
    for (int64_t sent = 0; sent <= micros (to); sent += datagramMicros)
    {
        const double at = (double) sent * 1.0e-6;
        if (! truth.sending (at) || chance (rng) < options.lossPercent)
            continue;
        MotionSample s;
        s.seconds = truth.positionAt (at);
        s.length = trackLength;
        s.normalized = s.seconds / trackLength;
        // 1 s of clock before the feed starts, so no stamp is 0.
        s.arrivalMicros = 1000000 + sent + latencyMicros + micros (jitter (rng) * 1.0e-3);
        arrivals.push_back (s);
        if (options.duplicate)
        {
            s.arrivalMicros += 700;
            arrivals.push_back (s);
        }
    }

    if (longestSilenceMicros != nullptr)
    {
        *longestSilenceMicros = 0;
        for (size_t i = 1; i < arrivals.size(); ++i)
            *longestSilenceMicros =
                std::max (*longestSilenceMicros,
                          arrivals[i].arrivalMicros - arrivals[i - 1].arrivalMicros);
    }

    // The other decks' arrivals, as one stream: only the newest matters.
    std::vector<int64_t> others;
    if (truth.othersSending)
        for (int64_t sent = 11000; sent <= micros (to); sent += datagramMicros)
            if (truth.othersSending ((double) sent * 1.0e-6))
                others.push_back (1000000 + sent + latencyMicros);
    size_t nextOther = 0;
    int64_t newestOther = 0;

    DeckMotion motion;
    feed::MotionSnapshot handedOver; // what the render thread holds
    std::vector<Frame> frames;
    size_t nextArrival = 0;
    std::optional<MotionSample> record; // the shared Deck record: the latest arrival only
    int64_t nextTick = 1000000, nextFrame = 1000000 + 5000;

    while (std::min (nextTick, nextFrame) <= 1000000 + micros (to))
    {
        const auto now = std::min (nextTick, nextFrame);
        while (nextArrival < arrivals.size() && arrivals[nextArrival].arrivalMicros <= now)
            record = arrivals[nextArrival++];
        while (nextOther < others.size() && others[nextOther] <= now)
            newestOther = others[nextOther++];

        if (now == nextTick)
        {
            if (onTick)
                onTick (motion, now);
            if (record)
                motion.update (*record, now);
            if (record || newestOther != 0)
                motion.feedHeard (std::max (record ? record->arrivalMicros : 0, newestOther));
            handedOver = motion.snapshot();
            nextTick += tickMicros;
        }
        else
        {
            const double senderTime = (double) (now - 1000000 - latencyMicros) * 1.0e-6;
            frames.push_back ({ now, feed::drawnPositionAt (handedOver, now).seconds,
                                truth.positionAt (std::max (0.0, senderTime)),
                                feed::motionStateAt (handedOver, now) });
            nextFrame += frameMicros;
        }
    }
    return frames;
}

/** The first frame at or after `seconds` of feed time. */
const Frame& frameAt (const std::vector<Frame>& frames, double seconds)
{
    const auto t = 1000000 + micros (seconds);
    for (const auto& f : frames)
        if (f.micros >= t)
            return f;
    return frames.back();
}

/** Frames whose time (feed seconds) lies in [from, to). */
std::vector<Frame> between (const std::vector<Frame>& frames, double from, double to)
{
    std::vector<Frame> out;
    for (const auto& f : frames)
        if (f.micros >= 1000000 + micros (from) && f.micros < 1000000 + micros (to))
            out.push_back (f);
    return out;
}

double largestError (const std::vector<Frame>& frames)
{
    double worst = 0.0;
    for (const auto& f : frames)
        worst = std::max (worst, std::abs (f.drawn - f.truth));
    return worst;
}

double largestBackwardStep (const std::vector<Frame>& frames)
{
    double worst = 0.0;
    for (size_t i = 1; i < frames.size(); ++i)
        worst = std::max (worst, frames[i - 1].drawn - frames[i].drawn);
    return worst;
}

double largestStep (const std::vector<Frame>& frames)
{
    double worst = 0.0;
    for (size_t i = 1; i < frames.size(); ++i)
        worst = std::max (worst, std::abs (frames[i].drawn - frames[i - 1].drawn));
    return worst;
}

Truth playing (double rate, double start = 10.0)
{
    return { [=] (double t) { return start + rate * t; } };
}

} // namespace

TEST (DeckMotion, PlaysForwardSmoothlyAndCloseToTheDeckDespiteJitterAndLoss)
{
    // Arrival jitter of ±5 ms is ±5 ms of track time at normal speed, and more at higher rates.
    for (const double rate : { 1.0, 0.92, 1.08, 0.5, 1.5 })
    {
        for (uint32_t seed = 1; seed <= 40; ++seed)
        {
            SCOPED_TRACE ("rate " + std::to_string (rate) + ", seed " + std::to_string (seed));
            const FeedOptions options { 5.0, 10.0, seed % 5 == 0, seed }; // some runs duplicated
            const auto frames = run (playing (rate), 20.0, options);
            const auto settled = between (frames, 1.0, 20.0);

            ASSERT_LE (largestBackwardStep (frames), 0.0);
            ASSERT_LE (largestError (settled), 0.005 * std::max (1.0, rate));
            // Moves at display rate, not in datagram steps: every frame advances.
            for (size_t i = 1; i < settled.size(); ++i)
                ASSERT_GT (settled[i].drawn, settled[i - 1].drawn) << "frame " << i;
            for (const auto& f : settled)
                ASSERT_EQ (f.state, MotionState::playing);
        }
    }

    // Without jitter and loss it is exact within a fraction of a millisecond.
    const auto clean = run (playing (1.0), 5.0, { 0.0, 0.0, false, 1 });
    for (const auto& f : between (clean, 0.0, 0.6))
        printf ("%.4f %.5f %.5f\n", (f.micros - 1000000) * 1e-6, f.drawn, f.drawn - f.truth);
    EXPECT_LE (largestError (between (clean, 0.2, 5.0)), 0.0005);
}

TEST (DeckMotion, APausedDeckSettlesOnItsPositionAndHoldsStill)
{
    // Plays from 10 s, pauses at 3 s of feed time for 2 s (the sender keeps sending), plays on.
    const Truth truth { [] (double t)
                        { return 10.0 + std::clamp (t, 0.0, 3.0) + std::max (0.0, t - 5.0); } };

    for (uint32_t seed = 1; seed <= 5; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        const auto frames = run (truth, 8.0, { 5.0, 10.0, false, seed });

        // Paused within a few datagrams, exactly on the paused position, and still.
        for (const auto& f : between (frames, 3.4, 5.0))
        {
            ASSERT_EQ (f.drawn, 13.0);
            ASSERT_EQ (f.state, MotionState::paused);
        }
        // Up to the pause it played forward; it never overshot by more than the datagrams it
        // took to see the pause.
        EXPECT_LE (largestBackwardStep (between (frames, 0.0, 3.0)), 0.0);
        EXPECT_LE (largestError (between (frames, 1.0, 3.0)), 0.005);
        for (const auto& f : between (frames, 3.0, 5.0))
            ASSERT_LE (f.drawn, 13.0 + 0.2);

        // Resumes from the paused position without a step back and is close again soon.
        const auto resumed = between (frames, 4.9, 8.0);
        EXPECT_LE (largestBackwardStep (resumed), 0.0);
        EXPECT_LE (largestError (between (frames, 6.0, 8.0)), 0.005);
        EXPECT_EQ (frameAt (frames, 5.3).state, MotionState::playing);
    }
}

TEST (DeckMotion, JumpsAreShownAtOnceAndSmallSkipsConverge)
{
    struct Case
    {
        const char* name;
        double skip; // track seconds added at 4 s of feed time
        bool atOnce;
    };
    const Case cases[] = {
        { "forward 10 s", 10.0, true },  { "forward 0.3 s", 0.3, true },
        { "back 10 s", -10.0, true },    { "back 0.05 s", -0.05, true },
        { "forward 0.1 s", 0.1, false }, { "forward 0.2 s", 0.2, false },
    };

    for (const auto& c : cases)
    {
        for (uint32_t seed = 1; seed <= 3; ++seed)
        {
            SCOPED_TRACE (std::string (c.name) + ", seed " + std::to_string (seed));
            const auto skip = c.skip;
            const Truth truth { [=] (double t) { return 20.0 + t + (t >= 4.0 ? skip : 0.0); } };
            // No loss around the skip, so the first datagram after it is known to arrive.
            auto options = FeedOptions { 5.0, 0.0, false, seed };
            const auto frames = run (truth, 7.0, options);

            // The first frame after a tick has seen the skip: the first datagram sent after
            // 4 s, plus latency and jitter, a tick and a frame.
            const auto firstSent = std::ceil (4.0e6 / datagramMicros) * datagramMicros * 1.0e-6;
            const auto first = between (frames, firstSent + 0.007 + 0.014 + 0.017, 4.2);
            ASSERT_FALSE (first.empty());
            if (c.atOnce)
            {
                EXPECT_LE (std::abs (first.front().drawn - first.front().truth), 0.015);
            }
            else
            {
                // No visible jump: no frame moves by more than two and a half frames of play.
                EXPECT_LE (largestStep (between (frames, 3.9, 4.5)), 2.5 * 0.0167);
                EXPECT_LE (largestBackwardStep (frames), 0.0);
            }
            EXPECT_LE (largestError (between (frames, 4.6, 7.0)), 0.005);
            if (c.skip > 0.0)
            {
                EXPECT_LE (largestBackwardStep (frames), 0.0);
            }
        }
    }
}

TEST (DeckMotion, LostDatagramsNeitherFreezeNorJump)
{
    // Three datagrams in a row lost at 3 s and at 5 s, besides the 10 % lost at random.
    const Truth truth { [] (double t) { return 5.0 + t; }, [] (double t)
                        { return ! ((t > 3.0 && t < 3.12) || (t > 5.0 && t < 5.12)); } };
    int checked = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        int64_t silence = 0;
        const auto frames = run (truth, 8.0, { 5.0, 10.0, false, seed }, {}, &silence);
        ASSERT_GE (silence, 4 * datagramMicros - 10000); // the bursts happened
        if (silence >= DeckMotion::stopAfterMicros)
            continue; // random losses next to a burst: the picture holds, tested below
        ++checked;

        const auto settled = between (frames, 1.0, 8.0);
        for (size_t i = 1; i < settled.size(); ++i)
            ASSERT_GT (settled[i].drawn, settled[i - 1].drawn) << "frozen at frame " << i;
        EXPECT_LE (largestStep (settled), 1.5 * 0.0167);
        EXPECT_LE (largestError (settled), 0.005);
        for (const auto& f : settled)
            ASSERT_EQ (f.state, MotionState::playing);
    }
    EXPECT_GE (checked, 6);
}

TEST (DeckMotion, ADeckWhoseDatagramsStopHoldsStillAfter250Ms)
{
    // The other decks go on sending: the sender stopped sending for this one.
    const Truth truth { [] (double t) { return 40.0 + t; }, [] (double t) { return t < 3.0; },
                        [] (double) { return true; } };
    const auto frames = run (truth, 5.0, { 5.0, 0.0, false, 11 });

    // The last datagram was sent just before 3 s and arrived up to 7 ms later.
    const auto lastSent = std::floor (3.0 / 0.033333) * 0.033333;
    const auto moving = between (frames, 0.5, lastSent + 0.25 - 0.01);
    for (size_t i = 1; i < moving.size(); ++i)
        ASSERT_GT (moving[i].drawn, moving[i - 1].drawn);

    const auto held = between (frames, lastSent + 0.26, 5.0);
    ASSERT_FALSE (held.empty());
    for (const auto& f : held)
    {
        ASSERT_EQ (f.drawn, held.front().drawn);
        ASSERT_EQ (f.state, MotionState::stopped);
    }
    // Held where 250 ms of motion after the last datagram brought it.
    EXPECT_NEAR (held.front().drawn, 40.0 + lastSent + 0.25, 0.01);
    EXPECT_EQ (frameAt (frames, lastSent + 0.2).state, MotionState::playing);
}

TEST (DeckMotion, APlayingDeckSilentWithTheWholeFeedCountsAsPlayingForTwoSeconds)
{
    // The deck plays from 40 s; its datagrams stop at 3 s. Times are feed seconds.
    struct Case
    {
        const char* name;
        std::function<bool (double)> sending, othersSending;
        std::function<double (double)> position;
        double playingUntil;      // state playing up to here,
        double notFrom, notUntil; // not playing in between,
        MotionState after;        // and this at the end
    };
    const auto silent = [] (double from, double until)
    { return [=] (double t) { return t < from || t >= until; }; };
    const auto plays = [] (double t) { return 40.0 + t; };
    const auto always = [] (double) { return true; };
    const Case cases[] = {
        // A 1 s hiccup of the whole feed: playing throughout, and on after it.
        { "whole feed 1 s", silent (3.0, 4.0), silent (3.0, 4.0), plays, 8.0, 8.0, 8.0,
          MotionState::playing },
        // The same with no other deck in the feed.
        { "alone 1 s", silent (3.0, 4.0), {}, plays, 8.0, 8.0, 8.0, MotionState::playing },
        // The other decks' last datagrams come just after this deck's, and their first ones
        // 25 ms before this deck's when the feed returns: no moment out of play.
        { "others first", silent (3.0, 4.025), silent (3.02, 4.0), plays, 8.0, 8.0, 8.0,
          MotionState::playing },
        // The whole feed silent for 4 s: playing for 2 s after the last datagram, then stopped.
        { "whole feed 4 s", silent (3.0, 7.0), silent (3.0, 7.0), plays, 4.95, 5.02, 6.95,
          MotionState::playing },
        // Silent alone while the other decks go on: stopped after 250 ms, as without a grace.
        { "others go on", silent (3.0, 9.0), always, plays, 3.2, 3.27, 8.0, MotionState::stopped },
        // The others come back after 1 s without this deck: their datagrams end the grace.
        { "others back alone", silent (3.0, 9.0), silent (3.0, 4.0), plays, 4.0, 4.2, 8.0,
          MotionState::stopped },
        // Paused at 3.02 s, during the hiccup: the first datagram after it (sent once a second,
        // as a paused deck is) shows the position holding and ends the grace at once.
        { "paused while silent",
          [] (double t) { return t < 3.0 || (t > 3.5 && std::fmod (t + 0.01, 1.0) < 0.04); },
          silent (3.0, 4.0), [] (double t) { return 40.0 + std::min (t, 3.02); }, 4.0, 4.06, 8.0,
          MotionState::stopped },
    };
    for (const auto& c : cases)
    {
        for (uint32_t seed = 1; seed <= 3; ++seed)
        {
            SCOPED_TRACE (std::string (c.name) + ", seed " + std::to_string (seed));
            const Truth truth { c.position, c.sending, c.othersSending };
            const auto frames = run (truth, 8.0, { 5.0, 0.0, false, seed });
            for (const auto& f : between (frames, 1.0, c.playingUntil))
                ASSERT_EQ (f.state, MotionState::playing)
                    << "at " << (double) (f.micros - 1000000) * 1e-6;
            for (const auto& f : between (frames, c.notFrom, c.notUntil))
                ASSERT_NE (f.state, MotionState::playing)
                    << "at " << (double) (f.micros - 1000000) * 1e-6;
            EXPECT_EQ (frameAt (frames, 7.9).state, c.after);

            // The picture keeps its own rule: it holds still 250 ms after the last datagram.
            const auto held = between (frames, 3.3, 3.95);
            for (const auto& f : held)
                ASSERT_EQ (f.drawn, held.front().drawn);
        }
    }
}

TEST (DeckMotion, TempoChangesConverge)
{
    struct Case
    {
        const char* name;
        std::function<double (double)> position;
        double transitionError; // the deck's change shows only after a datagram or two
        double settledAfter;    // the rate is fitted over the last 2 s
    };
    // Rate 1 until 4 s, then: a step to 1.08, a step to 0.6, a ramp to 1.06 over 2 s.
    const Case cases[] = {
        { "step up", [] (double t) { return t < 4.0 ? t : 4.0 + 1.08 * (t - 4.0); }, 0.030, 7.0 },
        { "step down", [] (double t) { return t < 4.0 ? t : 4.0 + 0.6 * (t - 4.0); }, 0.060, 7.0 },
        { "ramp",
          [] (double t)
          {
              if (t < 4.0)
                  return t;
              const auto r = std::min (t - 4.0, 2.0);
              return 4.0 + r + 0.015 * r * r + (t > 6.0 ? 1.06 * (t - 6.0) : 0.0);
          },
          0.030, 8.5 },
    };
    for (const auto& c : cases)
    {
        for (uint32_t seed = 1; seed <= 3; ++seed)
        {
            SCOPED_TRACE (std::string (c.name) + ", seed " + std::to_string (seed));
            const auto frames = run ({ c.position }, 10.0, { 5.0, 10.0, false, seed });
            EXPECT_LE (largestBackwardStep (frames), 0.0);
            EXPECT_LE (largestError (between (frames, 1.0, 4.0)), 0.005);
            EXPECT_LE (largestError (between (frames, 4.0, 10.0)), c.transitionError);
            EXPECT_LE (largestError (between (frames, c.settledAfter, 10.0)), 0.005);
        }
    }
}

TEST (DeckMotion, ANewTrackIsShownAtOnceAndStartsWithoutAnAssumedRate)
{
    // The old track plays at 100 s; at 3 s the new track is cued at 0 s and holds there. The
    // tick learns of the new title 20 ms later (its metadata datagram).
    const Truth truth { [] (double t) { return t < 3.0 ? 100.0 + t : 0.0; } };
    bool changed = false;
    const auto frames = run (truth, 5.0, { 5.0, 0.0, false, 3 },
                             [&] (DeckMotion& motion, int64_t now)
                             {
                                 if (! changed && now >= 1000000 + micros (3.02))
                                 {
                                     motion.trackChanged();
                                     changed = true;
                                 }
                             });
    // Straight from the old track's position to the new one, nothing in between.
    for (const auto& f : between (frames, 2.5, 3.2))
        ASSERT_TRUE (f.drawn == 0.0 || f.drawn > 102.5) << f.drawn;
    for (const auto& f : between (frames, 3.1, 5.0))
        ASSERT_EQ (f.drawn, 0.0);
    EXPECT_EQ (frameAt (frames, 4.0).state, MotionState::paused);
}

TEST (DeckMotion, ATitleChangeWhilePlayingKeepsTheDeckPlaying)
{
    // The deck plays; at 3.02 s its title changes. Either the tags were corrected and the same
    // track plays on, or a new track was loaded while playing and plays from its start.
    struct Case
    {
        const char* name;
        std::function<double (double)> position;
    };
    const Case cases[] = {
        { "same track plays on", [] (double t) { return 60.0 + t; } },
        { "new track plays from 0", [] (double t) { return t < 3.0 ? 60.0 + t : t - 3.0; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bool changed = false;
        const auto frames = run ({ c.position }, 6.0, { 5.0, 0.0, false, 4 },
                                 [&] (DeckMotion& motion, int64_t now)
                                 {
                                     if (! changed && now >= 1000000 + micros (3.02))
                                     {
                                         motion.trackChanged();
                                         changed = true;
                                     }
                                 });
        for (const auto& f : between (frames, 0.5, 6.0))
            ASSERT_EQ (f.state, MotionState::playing)
                << "at " << (double) (f.micros - 1000000) * 1e-6;
        EXPECT_LE (largestError (between (frames, 3.5, 6.0)), 0.005);
    }
}

TEST (DeckMotion, AnswersForAnyTimeAndNeverReceived)
{
    DeckMotion motion;
    const auto now = feed::monotonicMicros();
    EXPECT_GT (now, 0);
    EXPECT_EQ (motion.stateAt (now), MotionState::neverReceived);
    EXPECT_EQ (motion.microsSinceLastDatagram (now), -1);
    EXPECT_EQ (motion.drawnPositionAt (now).seconds, 0.0);

    motion.update ({ 12.0, 0.04, 300.0, 0 }, now); // a record never written: ignored
    EXPECT_EQ (motion.stateAt (now), MotionState::neverReceived);

    motion.update ({ 12.0, 0.04, 300.0, 5000000 }, 5010000);
    EXPECT_EQ (motion.microsSinceLastDatagram (5010000), 10000);
    EXPECT_EQ (motion.microsSinceLastDatagram (8000000), 3000000);
    EXPECT_EQ (motion.stateAt (5250000), MotionState::paused);
    EXPECT_EQ (motion.stateAt (5250001), MotionState::stopped);
    EXPECT_DOUBLE_EQ (motion.drawnPositionAt (5010000).normalized, 0.04);

    // Normalised position follows the seconds at 1 / length and stops at the end.
    DeckMotion ending;
    for (int i = 0; i <= 30; ++i)
    {
        const auto t = 1000000 + i * datagramMicros;
        const double seconds = 298.0 + i / 30.0;
        ending.update ({ seconds, seconds / 300.0, 300.0, t }, t);
    }
    const auto later = 1000000 + 30 * datagramMicros + 30000;
    EXPECT_NEAR (ending.drawnPositionAt (later).normalized,
                 ending.drawnPositionAt (later).seconds / 300.0, 1.0e-9);
    EXPECT_LE (ending.drawnPositionAt (later + 200000).normalized, 1.0);
    EXPECT_NEAR (ending.rate(), 1.0, 0.01);

    // Unknown length: the received normalised position, unmoved.
    DeckMotion unknown;
    unknown.update ({ 1.0, 0.5, 0.0, 1000000 }, 1000000);
    unknown.update ({ 1.033, 0.6, std::nan (""), 1033000 }, 1040000);
    EXPECT_EQ (unknown.drawnPositionAt (1060000).normalized, 0.6);
}
