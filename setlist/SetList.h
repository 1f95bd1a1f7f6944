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

    bool operator== (const Entry& o) const
    {
        return startMillis == o.startMillis && deck == o.deck && title == o.title
               && artist == o.artist && album == o.album && bpm == o.bpm;
    }
    bool operator!= (const Entry& o) const { return ! (*this == o); }
};

using Entries = std::vector<Entry>;

/** What the tick knows about one deck for the set list. */
struct DeckInput
{
    bool trackChanged = false; // another track was loaded since the last update
    bool playing = false;      // feed::DeckMotion::trackPlayingAt(): the loaded track plays now
    int64_t stretchStartMicros = 0; // feed::DeckMotion::playStretchStart(); 0: none
    juce::String title, artist, album;
    double bpm = 0.0;
};

/** Tracks in the order they started (entries that started at the same moment keep the order
    they came in): `entry` goes in after every entry that did not start later. */
void insertInStartOrder (Entries& entries, const Entry& entry);

/** Decides which tracks belong to the set: a track enters once its deck has played it for
    `minSeconds` in total (pauses do not count, the time need not be in one piece), with the
    start of the play stretch in which it got there as its start (feed::DeckMotion says what a
    stretch is: a track cued before it is played, or played in the headphones and taken back to
    its cue point, starts when it is played at last). A track loaded and never played, or
    replaced before its time was full, never enters; loaded again later it is a new track and
    may enter again. A deck without a title has nothing to list.

    Entries come in the order tracks reached the minimum, which need not be the order they
    started (see insertInStartOrder()).

    The feed carries no fader: a track cued in headphones plays as far as the feed can tell.

    The caller supplies both clocks (a steady one, that of the stretch starts, for play time,
    and the wall clock for the start times), so tests run the rule on an invented time line.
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
        bool entered = false;
    };

    int64_t minMicros;
    std::array<DeckState, 4> states {};
    Entries all, added;
};

} // namespace setlist
