#pragma once

#include "feed/BeatEstimator.h"

#include <array>
#include <cstdint>

/** Which deck beats are due, from the four decks' beat grids: plain logic for the beat pulse
    thread, with the time passed in so tests can walk through it.

    A beat is due once its time has come. Each deck gives at most one beat per grid beat: a beat
    closer than half a beat to the deck's previous one is never given (a grid that was corrected
    or started afresh does not repeat a beat), and a beat found more than `lateLimitMicros` after
    its time is skipped (a message that late says nothing useful). */
class BeatPulseSchedule
{
public:
    static constexpr int64_t lateLimitMicros = 60000;

    struct Pulse
    {
        int deck = 0;      // 1-4
        int beatInBar = 0; // 1-4
        double bpm = 0.0;
        int64_t atMicros = 0; // when the beat fell
    };

    /** Replaces deck `index`'s grid (0-3); an invalid grid gives no beats. */
    void setGrid (int index, const feed::BeatGrid& grid);

    /** Beats due at `nowMicros`, at most one per deck, deck 1 first; returns their number. */
    int takeDue (int64_t nowMicros, std::array<Pulse, 4>& due);

    /** The time of the next beat after `nowMicros`, or -1 when no deck has a grid. */
    int64_t nextBeatAfter (int64_t nowMicros) const;

private:
    std::array<feed::BeatGrid, 4> grids {};
    std::array<int64_t, 4> lastGiven { { INT64_MIN / 2, INT64_MIN / 2, INT64_MIN / 2,
                                         INT64_MIN / 2 } };
};
