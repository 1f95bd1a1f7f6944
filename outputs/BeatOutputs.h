#pragma once

#include "feed/BeatEstimator.h"
#include "feed/MonotonicClock.h"
#include "main/Settings.h"
#include "outputs/BeatPulse.h"
#include "outputs/LinkLeader.h"
#include "outputs/LinkSession.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

/** The decks' beats for the rest of the show: the Ableton Link session led from the Live deck,
    and a call at every beat of each playing deck (which the owner turns into OSC messages).
    Both come from one beat estimate per deck. Everything is off until `configure` turns it on.

    Threads: `configure`, `tick` and the status getters run on the message thread; `onBeat` is
    called on the beat pulse thread (see BeatPulse). */
class BeatOutputs
{
public:
    /** What the update tick knows about one deck. */
    struct DeckInput
    {
        int64_t stampMicros = 0; // arrival of the deck's latest datagram; 0: none yet
        int beat = 0;
        double bpm = 0.0;
        bool playing = false; // the shared playing / paused / stopped rule
    };

    /** `clock` must be the clock of the arrival stamps, which on Linux is also Link's. */
    explicit BeatOutputs (BeatPulse::Clock clock = feed::monotonicMicros);
    ~BeatOutputs();

    /** [pulse thread] A deck's beat: deck 1-4, beat in the bar 1-4, tempo. Assign before the
        first `configure`. */
    std::function<void (int deck, int beatInBar, double bpm)> onBeat;

    /** [message thread] Applies the Link settings and whether beat calls are wanted. */
    void configure (const Settings& settings, bool beatMessages);

    /** [message thread] Once per update tick, after the track announcements were queued (so
        a deck's announcement always goes out before its beats). `liveDeck` is the deck that
        drives the metronome (1-4, anything else: none). */
    void tick (const std::array<DeckInput, 4>& decks, int liveDeck);

    bool isLinkEnabled() const { return link.isEnabled(); }
    int linkPeers() const { return link.numPeers(); }
    int leadingDeck() const { return leader.leadingDeck(); }
    const feed::BeatGrid& grid (int index) const { return estimators[(size_t) index].grid(); }

    /** [message thread] "Link · 2 peers · 124.00 BPM · led by deck 2" while Link is on (the
        end says "not leading" while no Live deck plays); empty while it is off. */
    juce::String linkStatusText() const;

    /** [message thread] "Cannot send every beat: 3 failures, the last: <what>" once a beat
        could not be given (a callback threw, the thread could not start); empty before. */
    juce::String beatFailureText() const;

    /** [message thread] "Link · 2 peers" ("Link · 1 peer") while Link is on, empty while it is
        off. */
    juce::String linkPeersText() const;

    /** "Link · 2 peers", "Link · 1 peer", "Link · 0 peers". */
    static juce::String peersText (int peers);

private:
    const BeatPulse::Clock clock;
    std::array<feed::BeatEstimator, 4> estimators;
    std::array<feed::BeatGrid, 4> grids {};
    LinkSession link;
    LinkLeader leader;
    BeatPulse pulse;
    bool beatsOn = false;
    bool startStopSync = false;
    double latencyMs = 0.0;
    double lastSessionTempo = 0.0;
};
