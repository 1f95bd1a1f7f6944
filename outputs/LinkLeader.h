#pragma once

#include "feed/BeatEstimator.h"
#include "outputs/LinkSession.h"

/** How our Link peer leads the session from the Live deck (the deck that drives the metronome),
    decided once per update tick. Plain logic: the caller captures the session, asks for a
    decision and commits it, so tests can give any session and any deck.

    While the Live deck plays, the session's tempo is the deck's tempo and its bar follows the
    deck's bar: the deck's first beat of the bar falls on the session's phase 0, `latencyMs`
    earlier (positive) or later (negative) for outputs that lag or lead. The phase is forced (every
    peer follows us). Corrections are small steps, so peers playing audio hear no jump; the grid
    jumps only when the Live deck changes, when the deck's beat grid starts afresh (play after a
    pause, a seek, a load) or when the session is off by more than an eighth of a beat (someone
    else moved it).

    With start/stop sync, the session plays while the Live deck plays and stops when it pauses or
    stops. With no Live deck, or one that does not play, the session keeps its last tempo and the
    phase is left alone. */
class LinkLeader
{
public:
    static constexpr double maxStepMicros = 500.0;  // largest correction per tick
    static constexpr double deadbandMicros = 250.0; // smaller errors are left alone

    struct Input
    {
        int64_t nowMicros = 0;
        LinkSession::Timeline session; // at nowMicros
        int liveDeck = 0;              // 1-4; anything else: none
        bool livePlaying = false;      // the shared playing / paused / stopped rule
        double liveBpm = 0.0;          // the Live deck's tempo as the feed reports it
        feed::BeatGrid liveGrid;       // the Live deck's beat estimate
        double latencyMs = 0.0;        // positive: our beats are published earlier
        bool startStopSync = false;
    };

    LinkSession::Change decide (const Input& input);

    /** The deck that led at the last decision (1-4), or 0. */
    int leadingDeck() const { return leading; }

    /** Forget what was led: the next decision starts afresh (Link was switched on again). */
    void restart() { leading = 0; }

private:
    int leading = 0;       // deck whose phase we forced at the last decision
    uint32_t ledEpoch = 0; // its grid's epoch then
};
