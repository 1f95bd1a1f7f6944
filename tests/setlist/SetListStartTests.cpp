// When a track started, as the set list writes it down: deck datagrams as the sender makes them
// (30 a second while a deck moves, one a second while it holds, another deck playing all along)
// go through feed::DeckMotion and the set list's rule, tick by tick, on an invented clock.
// Each case is a deck's script and the start the set list must give the track that enters.

#include "feed/DeckMotion.h"
#include "setlist/SetList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace
{
constexpr juce::int64 wallStart = 1765656000000;
constexpr int64_t clockStart = 5000000; // arrival stamps are never 0
constexpr int64_t tickMicros = 14000;
constexpr int64_t latencyMicros = 2000;

/** From `from` seconds on, the deck holds or plays from `position`, with `title` loaded. */
struct Segment
{
    double from;
    bool plays;
    double position;
    const char* title;
};

struct Case
{
    const char* name;
    std::vector<Segment> script;
    const char* enters;   // the title that enters the set list
    double expectedStart; // script seconds
};

int64_t toMicros (double seconds)
{
    return clockStart + (int64_t) std::llround (seconds * 1.0e6);
}

const Segment& segmentAt (const std::vector<Segment>& script, double t)
{
    size_t i = 0;
    while (i + 1 < script.size() && script[i + 1].from <= t)
        ++i;
    return script[i];
}

struct Result
{
    std::vector<setlist::Entry> entered;
    // Right after each title change on a moving deck: whether the deck still counted as playing
    // (what follows its beat) and whether the set list took the new track as playing.
    std::vector<std::pair<bool, bool>> afterTitleChange;
};

/** Runs deck 1 through `script` and deck 2 playing throughout, for `seconds`. */
Result run (const std::vector<Segment>& script, double seconds)
{
    Result result;
    setlist::SetList list { 30 };
    std::array<feed::DeckMotion, 2> motion;
    std::array<feed::MotionSample, 2> newest {};
    std::array<juce::String, 2> titles;
    std::array<setlist::DeckInput, 4> inputs {};
    std::optional<int64_t> checkAfterChange;

    const auto deckSample = [&] (int deck, double t) -> std::optional<feed::MotionSample>
    {
        // Sent at 30 a second while moving, once a second while holding (from the hold's start).
        const auto sentMicros = (int64_t) std::llround (t * 1.0e6);
        if (deck == 1)
            return feed::MotionSample { 100.0 + t, 0.3, 300.0, 0 };
        const auto& seg = segmentAt (script, t);
        if (! seg.plays)
        {
            const auto sinceHold = sentMicros - (int64_t) std::llround (seg.from * 1.0e6);
            if (sinceHold % 1000000 >= 33333)
                return std::nullopt;
        }
        const auto pos = seg.plays ? seg.position + (t - seg.from) : seg.position;
        return feed::MotionSample { pos, pos / 300.0, 300.0, 0 };
    };

    int64_t nextSend = 0;
    for (int64_t tick = 0; tick <= (int64_t) (seconds * 1.0e6); tick += tickMicros)
    {
        const auto now = clockStart + tick;
        // Everything sent up to one latency ago has arrived (the datagrams at 30 a second).
        for (; nextSend + latencyMicros <= tick; nextSend += 33333)
        {
            const auto t = (double) nextSend * 1.0e-6;
            for (int deck = 0; deck < 2; ++deck)
                if (auto s = deckSample (deck, t))
                {
                    s->arrivalMicros = toMicros (t) + latencyMicros + deck * 11000;
                    newest[(size_t) deck] = *s;
                    if (deck == 0)
                        titles[0] = segmentAt (script, t).title;
                }
        }

        const auto newestArrival = std::max (newest[0].arrivalMicros, newest[1].arrivalMicros);
        for (size_t deck = 0; deck < 2; ++deck)
        {
            auto& in = inputs[deck];
            const auto title = deck == 0 ? titles[0] : juce::String ("Other deck");
            in.trackChanged = title != in.title;
            if (in.trackChanged)
            {
                if (deck == 0 && motion[0].stateAt (now) == feed::MotionState::playing)
                    checkAfterChange = now + 50000;
                motion[deck].trackChanged();
            }
            motion[deck].update (newest[deck], now);
            motion[deck].feedHeard (newestArrival);
            in.title = title;
            in.playing = motion[deck].trackPlayingAt (now);
            in.stretchStartMicros = motion[deck].playStretchStart();
        }
        if (checkAfterChange && now >= *checkAfterChange)
        {
            result.afterTitleChange.push_back (
                { motion[0].stateAt (now) == feed::MotionState::playing, inputs[0].playing });
            checkAfterChange.reset();
        }

        const auto wall = wallStart + (now - clockStart) / 1000;
        for (const auto& e : list.update (inputs, now, wall))
            if (e.deck == 1)
                result.entered.push_back (e);
    }
    return result;
}
} // namespace

// The rule, case by case. Times are script seconds; deck 1 plays "Before" at first where a case
// needs a moving deck to load onto.
TEST (SetListStart, ATrackStartsWithThePlayStretchInWhichItReachedTheMinimum)
{
    const std::vector<Case> cases {
        { "load onto a moving deck, cue on the cue point for 2.5 s, play",
          { { 0.0, true, 0.0, "Before" }, { 40.0, false, 0.0, "New" }, { 42.5, true, 0.0, "New" } },
          "New",
          42.5 },
        { "load, cue for a while on a still deck, play",
          { { 0.0, false, 0.0, "New" }, { 7.0, true, 0.0, "New" } },
          "New",
          7.0 },
        { "play in the headphones, jump back to the cue point, play later",
          { { 0.0, false, 0.0, "New" },
            { 5.0, true, 0.0, "New" },
            { 20.0, false, 0.0, "New" },
            { 60.0, true, 0.0, "New" } },
          "New",
          60.0 },
        { "play, pause, resume: pauses do not break a stretch",
          { { 0.0, false, 0.0, "New" },
            { 2.0, true, 0.0, "New" },
            { 12.0, false, 10.0, "New" },
            { 20.0, true, 10.0, "New" } },
          "New",
          2.0 },
        { "a title change while playing (a tag corrected) starts the new title there",
          { { 0.0, true, 0.0, "Titel" }, { 10.0, true, 10.0, "Title" } },
          "Title",
          10.0 },
        { "a loop jumps back and plays straight on: one stretch",
          { { 0.0, false, 0.0, "New" },
            { 3.0, true, 0.0, "New" },
            { 11.0, true, 4.0, "New" },
            { 15.0, true, 4.0, "New" },
            { 19.0, true, 4.0, "New" } },
          "New",
          3.0 },
        { "a jump ahead to a cue point while holding is not play",
          { { 0.0, false, 0.0, "New" }, { 3.0, false, 32.0, "New" }, { 9.0, true, 32.0, "New" } },
          "New",
          9.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto entered = run (c.script, c.expectedStart + 45.0).entered;
        entered.erase (std::remove_if (entered.begin(), entered.end(),
                                       [&] (const auto& e) { return e.title != c.enters; }),
                       entered.end());
        ASSERT_EQ (entered.size(), 1u);
        const auto start = (double) (entered[0].startMillis - wallStart) / 1000.0;
        EXPECT_NEAR (start, c.expectedStart, 0.1);
    }
}

// The deck that a track was loaded onto while it moved still counts as playing for what follows
// its beat (Link, beat messages) until its datagrams show it holding; the set list does not count
// that time as the new track's play.
TEST (SetListStart, ADeckKeepsItsPlayStateOverALoadWhileTheNewTrackIsNotYetPlaying)
{
    const auto result =
        run ({ { 0.0, true, 0.0, "Before" }, { 40.0, false, 0.0, "New" }, { 43.0, true, 0.0, "New" } },
             50.0);
    ASSERT_EQ (result.afterTitleChange.size(), 1u);
    EXPECT_TRUE (result.afterTitleChange[0].first);
    EXPECT_FALSE (result.afterTitleChange[0].second);
}
