#include "BeatEstimator.h"

#include <algorithm>
#include <cmath>

namespace feed
{

namespace
{
// A window farther than this from the estimate disagrees with it: more than a datagram held up
// on its way usually is, less than a seek worth noticing.
constexpr int64_t disagreementMicros = 25000;
} // namespace

void BeatEstimator::unlock()
{
    current.valid = false;
    windowsHeld = 0;
    newestWindow = -1;
    disagreedLastTime = false;
}

void BeatEstimator::reset()
{
    unlock();
    haveLast = false;
}

void BeatEstimator::lockOn (const Window& window, int beat)
{
    windowsHeld = 0;
    newestWindow = -1;
    disagreedLastTime = false;
    current.epoch = nextEpoch++;
    addWindow (window, beat);
}

void BeatEstimator::addWindow (const Window& window, int beat)
{
    // Every held window moves on to the new beat by one beat at the current tempo.
    const auto shift = (int64_t) std::llround (current.periodMicros);
    for (int i = 0; i < windowsHeld; ++i)
    {
        windows[(size_t) i].from += shift;
        windows[(size_t) i].to += shift;
    }
    newestWindow = (newestWindow + 1) % windowCount;
    windows[(size_t) newestWindow] = window;
    windowsHeld = std::min (windowsHeld + 1, windowCount);
    current.beatInBar = beat;
    updateEstimate();
}

void BeatEstimator::updateEstimate()
{
    // The stretch covered by the most windows; with several such stretches, the latest.
    int bestCount = 0;
    int64_t bestFrom = 0, bestTo = 0;
    for (int i = 0; i < windowsHeld; ++i)
    {
        const auto start = windows[(size_t) i].from;
        int count = 0;
        int64_t end = INT64_MAX;
        for (int j = 0; j < windowsHeld; ++j)
        {
            const auto& w = windows[(size_t) j];
            if (w.from <= start && start <= w.to)
            {
                ++count;
                end = std::min (end, w.to);
            }
        }
        // Windows starting inside [start, end] cut the stretch short.
        for (int j = 0; j < windowsHeld; ++j)
        {
            const auto& w = windows[(size_t) j];
            if (w.from > start && w.from <= end)
                end = std::min (end, w.from);
        }
        if (count > bestCount || (count == bestCount && start > bestFrom))
        {
            bestCount = count;
            bestFrom = start;
            bestTo = end;
        }
    }
    current.beatMicros = bestFrom + (bestTo - bestFrom) / 2;
    current.valid = windowsHeld > 0;
}

bool BeatEstimator::carryOver (int64_t stampMicros, int beat)
{
    // The beat the grid counts to at the datagram's arrival, or a neighbour when the arrival
    // lies within a quarter beat of a beat's time: a stamp taken late on a busy machine must not
    // throw the grid away (a smaller move is caught by the windows that follow, as any seek).
    const auto k = (int64_t) std::floor (current.beatsAt (stampMicros));
    const auto near = current.periodMicros / 4.0;
    for (const auto candidate : { k, k - 1, k + 1 })
    {
        if (current.beatInBarOf (candidate) != beat)
            continue;
        if (candidate == k - 1 && (double) (stampMicros - current.timeOfBeat (k)) > near)
            continue;
        if (candidate == k + 1 && (double) (current.timeOfBeat (k + 1) - stampMicros) > near)
            continue;

        const auto shift = candidate * (int64_t) std::llround (current.periodMicros);
        for (int i = 0; i < windowsHeld; ++i)
        {
            windows[(size_t) i].from += shift;
            windows[(size_t) i].to += shift;
        }
        current.beatInBar = beat;
        disagreedLastTime = false;
        updateEstimate();
        return true;
    }
    return false;
}

void BeatEstimator::observe (int64_t stampMicros, int beat, double bpm, bool playing)
{
    if (! playing || ! (bpm > 0.0) || beat < 1 || beat > 4)
    {
        // A deck that does not play has no grid; when it plays again its beats start anew.
        reset();
        return;
    }

    current.bpm = bpm;
    current.periodMicros = 60.0e6 / bpm;

    if (! haveLast)
    {
        haveLast = true;
        lastStamp = stampMicros;
        lastBeat = beat;
        return;
    }
    if (stampMicros <= lastStamp)
        return; // no datagram since the previous look

    const Window window { lastStamp, stampMicros };
    const int previousBeat = lastBeat;
    lastStamp = stampMicros;
    lastBeat = beat;

    if ((double) (window.to - window.from) > current.periodMicros / 2.0)
    {
        // The feed fell silent for a while (a network hiccup) and the deck played on: the
        // window says little, but the count goes on, as long as the beat now reported is the
        // one the grid counts to. Any other beat means the deck was moved meanwhile.
        if (current.valid && ! carryOver (stampMicros, beat))
            unlock();
        return;
    }
    if (beat == previousBeat)
        return;

    if (beat != previousBeat % 4 + 1)
    {
        // Not the next beat: the deck jumped. The change happened at the jump, not on a beat,
        // so the grid waits for the next change.
        unlock();
        return;
    }

    if (! current.valid)
    {
        lockOn (window, beat);
        return;
    }

    const auto predicted = current.beatMicros + (int64_t) std::llround (current.periodMicros);
    const auto limit = disagreementMicros;
    const bool disagrees = window.from > predicted + limit || window.to < predicted - limit;
    if (! disagrees)
    {
        disagreedLastTime = false;
        addWindow (window, beat);
        return;
    }
    if (disagreedLastTime)
    {
        lockOn (window, beat); // moved: start a new grid from this beat
        return;
    }
    // Left out once; the grid still counts the beat.
    disagreedLastTime = true;
    const auto shift = (int64_t) std::llround (current.periodMicros);
    for (int i = 0; i < windowsHeld; ++i)
    {
        windows[(size_t) i].from += shift;
        windows[(size_t) i].to += shift;
    }
    current.beatMicros = predicted;
    current.beatInBar = beat;
}

} // namespace feed
