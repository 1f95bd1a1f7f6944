#pragma once

#include "Datagrams.h"
#include "Options.h"
#include "Playlist.h"
#include "Random.h"

#include <vector>

/** What the decks do over time: the built-in DJ's set.

    Deck n starts with track n - 1 of the playlist, already playing somewhere in its first third.
    With reloading on, each deck loads the next unplayed track every `loadEveryMin`-`loadEveryMax`
    seconds (or when its track ends), cues it paused for a moment and starts it from the top. Now
    and then a playing deck pauses for a few seconds. With reloading off the first tracks stay and
    a deck that reaches its track's end stops there. Times are seconds since the start. */
class DeckSchedule
{
public:
    struct Deck
    {
        int number = 0;      // 1-4
        int trackIndex = -1; // into the playlist; -1 = nothing loaded
        double position = 0; // seconds
        double pitch = 0;    // percent
        bool playing = false;
        double resumeAt = 0; // while paused: when play starts again (< 0 = never)
        double nextPauseAt = 0;
        double nextLoadAt = 0;
    };

    enum class Change
    {
        loaded,
        started,
        paused,
        ended
    };

    struct Event
    {
        Change change;
        int deckIndex;
    };

    /** A beat the position of a playing deck passed, at the exact time it passed it. */
    struct BeatCrossing
    {
        int deckIndex;
        double time; // seconds since the start
        int beat;    // 1-4
        double bpm;  // tempo at the deck's pitch
    };

    DeckSchedule (const SimulatorOptions& options, const std::vector<Track>& playlist);

    /** Moves every deck on to `now` (seconds, not before the previous call) and returns what
        changed, in order. The first call loads the first tracks. Beats passed on the way are
        appended to `beats` when it is given. */
    std::vector<Event> advanceTo (double now, std::vector<BeatCrossing>* beats = nullptr);

    int deckCount() const { return (int) decks.size(); }
    const Deck& deck (int index) const { return decks[(size_t) index]; }
    const Track* trackOn (int index) const;

    /** Type-1 values of deck `index` at `now`. */
    DeckStateValues stateValues (int index, double now) const;
    TrackMetaValues metaValues (int index) const;

    /** Beat 1-4 at `positionSeconds` of `track`; beat 1 is the first downbeat of every bar. */
    static int beatAt (const Track& track, double positionSeconds);

private:
    void load (Deck& deck, double now, bool initial, std::vector<Event>& events, int deckIndex);
    static void addCrossings (double rate, const Track& track, int deckIndex, double from,
                              double startTime, double to, std::vector<BeatCrossing>& beats);
    /** The deck's pitch at `now`: its track's pitch plus any ride of its fader. */
    double pitchAt (const Deck& deck, double now) const;
    /** Moves a playing deck on from `now - dt` to `now`. */
    void play (Deck& deck, const Track& track, int deckIndex, double now, double dt,
               std::vector<BeatCrossing>* beats) const;
    const ScriptedPause* scriptedPauseAt (int deckNumber, double now) const;
    bool reloading() const { return loadEveryMin > 0; }

    const std::vector<Track>& playlist;
    std::vector<Deck> decks;
    Random rng;
    double loadEveryMin, loadEveryMax, pitchRange;
    std::vector<ScriptedPause> pauses;
    std::vector<PitchRide> pitchRides;
    size_t nextTrack = 0;
    double lastTime = 0;
    bool started = false;
};
