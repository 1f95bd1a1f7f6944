#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace setlist
{

/** One track of the set: what was on the deck and when it started playing. */
struct Entry
{
    juce::int64 startMillis = 0; // wall clock (milliseconds since 1970) when the deck started it
    int deck = 0;                // 1-4
    juce::String title, artist, album;
    double bpm = 0.0;
};

using Entries = std::vector<Entry>;

/** What the tick knows about one deck for the set list. */
struct DeckInput
{
    bool trackChanged = false; // another track was loaded since the last update
    bool playing = false;      // feed::DeckMotion's rule: the deck plays now
    juce::String title, artist, album;
    double bpm = 0.0;
};

/** Decides which tracks belong to the set: a track enters once its deck has played it for
    `minSeconds` in total (pauses do not count, the time need not be in one piece), with the
    moment it first started playing as its start. A track loaded and never played, or replaced
    before its time was full, never enters; loaded again later it is a new track and may enter
    again. A deck without a title has nothing to list.

    The feed carries no fader: a track cued in headphones plays as far as the feed can tell.

    The caller supplies both clocks (a steady one for play time, the wall clock for the start
    times), so tests run the rule on an invented time line.
    [message thread] Not thread-safe; the entries it returns are values. */
class SetList
{
public:
    explicit SetList (int minSeconds = 30) : minMicros ((int64_t) minSeconds * 1000000) {}

    void setMinSeconds (int minSeconds) { minMicros = (int64_t) minSeconds * 1000000; }

    /** Takes one tick of all four decks; returns the tracks that entered the set at this tick
        (usually none), in deck order. */
    const Entries& update (const std::array<DeckInput, 4>& decks, int64_t steadyMicros,
                           juce::int64 wallMillis);

    /** Every entry so far, oldest first. */
    const Entries& entries() const { return all; }

private:
    struct DeckState
    {
        bool wasPlaying = false;
        int64_t lastMicros = 0;
        int64_t playedMicros = 0;
        juce::int64 startMillis = 0;
        bool started = false;
        bool entered = false;
    };

    int64_t minMicros;
    std::array<DeckState, 4> states {};
    Entries all, added;
};

} // namespace setlist
