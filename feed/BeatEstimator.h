#pragma once

#include <array>
#include <cstdint>

namespace feed
{

/** Where one deck's beats fall in time: a straight line through the latest beat.

    Times are microseconds on the clock of the datagrams' arrival stamps (CLOCK_MONOTONIC_RAW,
    which is also Link's clock). */
struct BeatGrid
{
    bool valid = false;
    int64_t beatMicros = 0;    // estimated time of the latest beat the deck passed
    int beatInBar = 0;         // 1-4: that beat's place in the bar
    double bpm = 0.0;          // the deck's tempo
    double periodMicros = 0.0; // one beat at that tempo
    uint32_t epoch = 0;        // changes whenever the grid jumps (new lock after play, seek, load)

    /** Beats from the grid's beat to `micros` (fractional, negative before it). */
    double beatsAt (int64_t micros) const { return (double) (micros - beatMicros) / periodMicros; }

    /** Time of beat `k` counted from the grid's beat (k = 0 is that beat). */
    int64_t timeOfBeat (int64_t k) const
    {
        return beatMicros + (int64_t) ((double) k * periodMicros + (k >= 0 ? 0.5 : -0.5));
    }

    /** 1-4: place in the bar of beat `k` counted from the grid's beat. */
    int beatInBarOf (int64_t k) const { return (int) (((beatInBar - 1 + k) % 4 + 4) % 4) + 1; }
};

/** Estimates a deck's beat grid from what the feed says about it.

    The feed gives the beat number (1-4) about 30 times a second, each datagram stamped on
    arrival; it does not say when within those 33 ms a beat began. A beat change seen between
    two datagrams only tells that the beat began after the arrival of the last datagram with the
    old number and no later than the arrival of the first with the new one. The estimator keeps
    the last few such windows, each carried forward to the latest beat by the tempo, and takes
    the middle of the stretch most of them agree on: as the datagrams fall at different places
    within successive beats, that stretch narrows to a few milliseconds. One window that
    disagrees (a datagram held up on its way) is left out; two in a row mean the deck was moved
    (a seek), and so does a beat number that does not follow the previous one: the grid then
    starts afresh from the next beat change, with a new epoch. Across a silence of the feed (the
    deck still counts as playing) the grid goes on counting beats at the tempo, and keeps its
    epoch when the first datagram after it reports the beat it counted to.

    Plain logic with no clock of its own: the caller passes the stamps, so tests can walk through
    any timing. Used on one thread (the update tick). */
class BeatEstimator
{
public:
    static constexpr int windowCount = 16;

    /** One look at the deck: the arrival stamp of its latest datagram, that datagram's beat and
        tempo, and whether the deck plays (the shared playing / paused / stopped rule). A look
        with the stamp of the previous one adds nothing. */
    void observe (int64_t stampMicros, int beat, double bpm, bool playing);

    /** Forgets the deck's grid (a new track was loaded); the next beat change starts a new one. */
    void reset();

    const BeatGrid& grid() const { return current; }

private:
    struct Window
    {
        int64_t from, to;
    };

    void unlock();
    void lockOn (const Window& window, int beat);
    void addWindow (const Window& window, int beat);
    void updateEstimate();
    bool carryOver (int64_t stampMicros, int beat);

    BeatGrid current;
    uint32_t nextEpoch = 1;

    bool haveLast = false;
    int64_t lastStamp = 0;
    int lastBeat = 0;

    // Windows of the latest beat, carried forward by one beat each time a new beat is counted.
    std::array<Window, windowCount> windows {};
    int windowsHeld = 0, newestWindow = -1;
    bool disagreedLastTime = false;
};

} // namespace feed
