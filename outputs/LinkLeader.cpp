#include "LinkLeader.h"

#include <algorithm>
#include <cmath>

namespace
{
/** `x` wrapped into [-q/2, q/2). */
double wrapped (double x, double q)
{
    return x - q * std::floor (x / q + 0.5);
}
} // namespace

LinkSession::Change LinkLeader::decide (const Input& in)
{
    LinkSession::Change change;
    const bool hasLiveDeck = in.liveDeck >= 1 && in.liveDeck <= 4;

    if (! hasLiveDeck || ! in.livePlaying)
    {
        if (hasLiveDeck && in.startStopSync && in.session.playing)
            change.playing = false;
        leading = 0;
        return change;
    }

    if (in.startStopSync && ! in.session.playing)
        change.playing = true;
    if (in.liveBpm > 0.0 && std::abs (in.session.tempo - in.liveBpm) > 1e-6)
        change.tempo = in.liveBpm;

    const auto& grid = in.liveGrid;
    if (! grid.valid || ! (grid.periodMicros > 0.0))
    {
        leading = 0; // no beat to follow yet: tempo only
        return change;
    }

    // Where the deck is in its bar at the time its beats are published (phase 0 = beat 1), and
    // the error of the session against it, in beats within a bar. Setting the tempo at `now`
    // keeps the session's beat at `now`, so the error holds after the tempo change too.
    const double q = LinkSession::quantum;
    const auto publishedAt = in.nowMicros + (int64_t) std::llround (in.latencyMs * 1000.0);
    const double deckPhase = (double) (grid.beatInBar - 1) + grid.beatsAt (publishedAt);
    const double error = wrapped (deckPhase - in.session.phase, q);
    const double errorMicros = error * grid.periodMicros;

    const bool jump = leading != in.liveDeck || ledEpoch != grid.epoch
                      || std::abs (errorMicros) > grid.periodMicros / 8.0;
    if (jump)
        change.forcedBeat = in.session.beat + error;
    else if (std::abs (errorMicros) > deadbandMicros)
        change.forcedBeat =
            in.session.beat
            + std::clamp (errorMicros, -maxStepMicros, maxStepMicros) / grid.periodMicros;

    leading = in.liveDeck;
    ledEpoch = grid.epoch;
    return change;
}
