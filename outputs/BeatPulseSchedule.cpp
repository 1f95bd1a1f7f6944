#include "BeatPulseSchedule.h"

#include <cmath>

void BeatPulseSchedule::setGrid (int index, const feed::BeatGrid& grid)
{
    grids[(size_t) index] = grid;
}

int BeatPulseSchedule::takeDue (int64_t nowMicros, std::array<Pulse, 4>& due)
{
    int count = 0;
    for (size_t i = 0; i < grids.size(); ++i)
    {
        const auto& g = grids[i];
        if (! g.valid || ! (g.periodMicros > 0.0))
            continue;
        const auto k = (int64_t) std::floor (g.beatsAt (nowMicros));
        const auto at = g.timeOfBeat (k);
        if (at > nowMicros) // rounding of the beat's time
            continue;
        if (nowMicros - at > lateLimitMicros || (double) (at - lastGiven[i]) < g.periodMicros / 2.0)
            continue;
        lastGiven[i] = at;
        due[(size_t) count++] = { (int) i + 1, g.beatInBarOf (k), g.bpm, at };
    }
    return count;
}

int64_t BeatPulseSchedule::nextBeatAfter (int64_t nowMicros) const
{
    int64_t next = -1;
    for (const auto& g : grids)
    {
        if (! g.valid || ! (g.periodMicros > 0.0))
            continue;
        auto k = (int64_t) std::floor (g.beatsAt (nowMicros)) + 1;
        auto at = g.timeOfBeat (k);
        if (at <= nowMicros)
            at = g.timeOfBeat (++k);
        if (next < 0 || at < next)
            next = at;
    }
    return next;
}
