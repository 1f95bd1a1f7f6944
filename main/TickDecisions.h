#pragma once

#include "feed/DeckRecords.h"
#include "feed/WaveformId.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <string>

/** What one update tick reads: the four deck and meta records (copied out of the shared records)
    and the main component's own state that the tick's decisions depend on. New inputs are new
    members with a default. */
struct TickInput
{
    std::array<Deck, 4> decks {};
    std::array<Meta, 4> metas {};
    int metronomeDeck = 0; // 1-4: the deck that drives the metronome; anything else: none
    bool metronomeDeckChanged = false;
    bool oscConnected = false;
};

/** What one deck's part of the tick changes, in the order the tick applies it. The waveform view
    and the compositor slot are always given the deck's identifiers and position (both return at
    once when nothing changed), so they have no flag here. */
struct DeckTickActions
{
    bool trackChanged = false; // the title's bytes differ from the previous tick's (a new track)
    bool titleChanged = false; // the deck's last title (TickDecisions::lastTitle) changed
    bool announce = false;     // send the deck's track announcement over OSC
    bool setTitleLabel = false, setArtistLabel = false, setAlbumLabel = false;
    std::optional<int> counterBeat; // new value of the beat counter
    bool repaintCounter = false;
};

/** The whole tick's decisions. New decisions are new members with a default. */
struct TickActions
{
    // Step 1: repaint every minideck and mark the one that is `metronomeDeck`; then the caller
    // clears its "changed" flag.
    bool markMetronomeDeck = false;
    int metronomeDeck = 0;

    // Step 2: the beat the metronome plays, when a metronome deck is selected.
    std::optional<int> beatToPlay;

    // Step 3, per deck (deck n in element n - 1).
    std::array<DeckTickActions, 4> decks {};
};

/** The decisions of the 14 ms update tick, kept apart from the window so they can be tested
    without one: records in, a small set of actions out. The main component reads the records,
    calls decide() and applies the actions in their order; it decides nothing itself.

    The rules: a deck's title counts as changed whenever its text differs from the last one seen
    (exact comparison, so a change of letter case counts, and A -> B -> A is two changes); a
    change is announced only while OSC is connected and is not announced later. Labels are
    written only when their text changes. A beat counter takes a deck's beat when it differs from
    what it shows: a beat below 5 is stored and repainted, a beat of 5 or more is stored as 0
    without a repaint (kept on purpose: an out-of-range beat leaves the last drawn beat on screen
    until the next real one instead of blanking the counter).

    Keeps, per deck, the texts and identifiers of the last tick so that unchanged titles are
    neither converted nor hashed again, and what the labels and the counter show.
    [message thread] Not thread-safe; one instance per main component. */
class TickDecisions
{
public:
    /** The deck's current texts (meta bytes read as UTF-8) and waveform identifiers. */
    struct DeckTexts
    {
        juce::String title, artist, album;
        WaveformIds ids = waveformIdsForTitle ({});
    };

    /** Decides one tick. The returned actions stay valid until the next call. */
    const TickActions& decide (const TickInput& input);

    const DeckTexts& texts (int index) const { return decks[(size_t) index].texts; }

    /** The title last seen on deck `index` (empty before any). */
    const juce::String& lastTitle (int index) const { return decks[(size_t) index].lastTitle; }

    /** Forgets the last titles, so each deck's present title counts as a change (and is
        announced) at the next tick: used when the OSC connection is made again. */
    void forgetTitles();

    /** What a beat counter shows before any tick. */
    static constexpr int initialCounterBeat = 0;

private:
    struct DeckMemory
    {
        std::string titleBytes, artistBytes, albumBytes;
        DeckTexts texts;
        juce::String lastTitle;
        std::optional<juce::String> shownTitle, shownArtist, shownAlbum; // unknown at first
        int shownBeat = initialCounterBeat;
    };

    void decideDeck (const Deck& d, const Meta& m, bool oscConnected, DeckMemory& memory,
                     DeckTickActions& out);

    std::array<DeckMemory, 4> decks;
    TickActions actions;
};
