#include "DeckMotion.h"

#include <algorithm>
#include <cmath>

namespace feed
{
namespace
{
// Positions closer than this count as the same: the deck holds.
constexpr double holdSeconds = 1.0e-4;
// The same position again this soon is a duplicated datagram, not a pause.
constexpr int64_t duplicateWithinMicros = 10000;
// Datagrams older than this no longer shape the rate estimate.
constexpr int64_t windowMicros = 2000000;
// A fitted rate is trusted once its datagrams span this long (±5 ms of arrival jitter is then
// a few percent of the span at most).
constexpr int64_t trustedSpanMicros = 150000;
// Below this span two datagrams say too little about the rate to use it at all.
constexpr int64_t shortestSpanMicros = 20000;
// A datagram this far off the line means the deck changed speed or skipped: start a new line.
constexpr double breakSeconds = 0.020;
// A new line takes over from what was drawn within this time.
constexpr int64_t convergeMicros = 50000;

constexpr double toSeconds (int64_t micros)
{
    return (double) micros * 1.0e-6;
}

double lineAt (const MotionSnapshot& s, int64_t micros)
{
    return s.lineSeconds + s.rate * toSeconds (micros - s.referenceMicros);
}
} // namespace

DrawnPosition drawnPositionAt (const MotionSnapshot& s, int64_t nowMicros) noexcept
{
    if (s.lastArrivalMicros == 0)
        return {};

    // Once the datagrams stop, the picture holds where the motion had brought it by then.
    const auto t = std::min (nowMicros, s.lastArrivalMicros + DeckMotion::stopAfterMicros);

    auto seconds = lineAt (s, t);
    if (s.fadeMicros < 0)
    {
        seconds += s.offsetSeconds;
    }
    else if (s.offsetSeconds != 0.0 && s.fadeMicros > 0)
    {
        const auto left = 1.0 - (double) (t - s.anchorMicros) / (double) s.fadeMicros;
        seconds += s.offsetSeconds * std::clamp (left, 0.0, 1.0);
    }

    auto normalized = s.sampleNormalized;
    if (s.normalizedPerSecond > 0.0)
    {
        // Never move past either end of the track; a received value outside stays as it is.
        normalized += (seconds - s.sampleSeconds) * s.normalizedPerSecond;
        normalized = std::clamp (normalized, std::min (0.0, s.sampleNormalized),
                                 std::max (1.0, s.sampleNormalized));
    }
    return { seconds, normalized };
}

MotionState motionStateAt (const MotionSnapshot& s, int64_t nowMicros) noexcept
{
    if (s.lastArrivalMicros == 0)
        return MotionState::neverReceived;
    if (nowMicros - s.lastArrivalMicros > DeckMotion::stopAfterMicros)
        return s.moving && nowMicros <= s.graceUntilMicros ? MotionState::playing
                                                           : MotionState::stopped;
    return s.moving ? MotionState::playing : MotionState::paused;
}

int64_t microsSinceLastDatagram (const MotionSnapshot& s, int64_t nowMicros) noexcept
{
    return s.lastArrivalMicros == 0 ? -1 : nowMicros - s.lastArrivalMicros;
}

void DeckMotion::trackChanged() noexcept
{
    if (current.moving)
    {
        // The old track's rate says nothing about the new one's position.
        newTrack = true;
        knownRate = 0.0;
        backwardSteps = 0;
        stretchStartMicros = 0;
        jumpedBack = false;
        return;
    }
    // The record already looked at may still be the old track's: it is not taken again.
    const auto seen = lastSeenMicros;
    const auto heard = newestHeardMicros;
    *this = DeckMotion {};
    lastSeenMicros = seen;
    newestHeardMicros = heard;
}

void DeckMotion::feedHeard (int64_t newestArrivalMicros) noexcept
{
    const auto previous = newestHeardMicros;
    newestHeardMicros = std::max (newestHeardMicros, newestArrivalMicros);
    if (current.lastArrivalMicros == 0 || newestArrivalMicros <= current.lastArrivalMicros)
        return;

    // A silence of the whole feed starts the count again: when the feed returns, the other
    // decks' first datagrams may come just before this deck's.
    if (othersSinceMicros == 0 || newestArrivalMicros - previous > stopAfterMicros)
        othersSinceMicros = newestArrivalMicros;
    if (newestArrivalMicros - othersSinceMicros > feedOnWithoutMicros)
        feedGoesOnWithout = true;
    updateGrace();
}

void DeckMotion::updateGrace() noexcept
{
    current.graceUntilMicros =
        current.moving && ! feedGoesOnWithout && current.lastArrivalMicros != 0
            ? current.lastArrivalMicros + graceMicros
            : 0;
}

void DeckMotion::update (const MotionSample& sample, int64_t nowMicros) noexcept
{
    if (sample.arrivalMicros == 0 || sample.arrivalMicros <= lastSeenMicros)
        return;
    lastSeenMicros = sample.arrivalMicros;
    othersSinceMicros = 0;
    feedGoesOnWithout = false;
    takeDatagram (sample, nowMicros);
    updateGrace();
}

void DeckMotion::takeDatagram (const MotionSample& sample, int64_t nowMicros) noexcept
{
    if (current.lastArrivalMicros == 0 || newTrack)
    {
        // Shown at once, and not drawn moving before the next datagram gives a rate; a deck
        // that played before its title changed still counts as playing until then.
        startLine (sample, 0.0, newTrack && current.moving);
        takeOver (sample, nowMicros, 0.0, true);
        newTrack = false;
        last = sample;
        return;
    }

    const auto drawnBefore = feed::drawnPositionAt (current, nowMicros).seconds;
    const auto step = sample.seconds - last.seconds;

    if (std::abs (step) <= holdSeconds)
    {
        if (sample.arrivalMicros - last.arrivalMicros < duplicateWithinMicros)
            return; // the same datagram again; its first copy has been taken

        backwardSteps = 0;
        if (jumpedBack)
            stretchStartMicros = 0; // back on the cue point: the next play is a new stretch
        jumpedBack = false;
        if (! current.moving && current.rate == 0.0
            && std::abs (sample.seconds - current.lineSeconds) <= holdSeconds)
        {
            // Still holding: let the settling that is under way finish undisturbed.
            takeSample (sample);
        }
        else
        {
            startLine (sample, 0.0, false);
            takeOver (sample, nowMicros, drawnBefore, false);
        }
    }
    else if (step < 0.0)
    {
        // Any step back is shown at once. After a seek back the deck usually plays on at the
        // rate it had; several steps back in a row are reverse play, drawn as received.
        ++backwardSteps;
        jumpedBack = true;
        startLine (sample, backwardSteps > 1 ? 0.0 : knownRate, true);
        takeOver (sample, nowMicros, drawnBefore, true);
    }
    else if (current.moving && current.rate > 0.0
             && sample.arrivalMicros - last.arrivalMicros > stopAfterMicros
             && step < 0.5 * current.rate * toSeconds (sample.arrivalMicros - last.arrivalMicros))
    {
        // After a silence, far less than the deck would have played: it paused while silent
        // (a paused deck is sent about once a second), so it holds where the datagram says.
        backwardSteps = 0;
        if (jumpedBack)
            stretchStartMicros = 0;
        jumpedBack = false;
        startLine (sample, 0.0, false);
        takeOver (sample, nowMicros, drawnBefore, true);
    }
    else
    {
        backwardSteps = 0;
        jumpedBack = false;
        const auto rate = knownRate > 0.0 ? knownRate : 1.0;
        const auto sinceLast = toSeconds (sample.arrivalMicros - last.arrivalMicros);
        // A step further than play could have gone is a jump (to a cue point further on, say),
        // which begins nothing: the next datagram tells whether the deck plays from there.
        if (stretchStartMicros == 0 && step <= 1.5 * rate * sinceLast + 0.05)
        {
            // It set off about as long before this datagram as it took to move this far, and
            // not before the datagram that still showed it holding.
            stretchStartMicros = std::max (last.arrivalMicros,
                                           sample.arrivalMicros - (int64_t) (step / rate * 1.0e6));
        }
        if (! current.moving)
        {
            // Started from a hold somewhere since the last datagram: a new line.
            startLine (sample, knownRate, true);
        }
        else if (lineTrusted
                 && std::abs (sample.seconds - lineAt (current, sample.arrivalMicros))
                        > breakSeconds)
        {
            // Off the line: a small skip or a speed change. A rate that was only assumed
            // (not fitted here) is not assumed again.
            if (! rateMeasured)
                knownRate = 0.0;
            startLine (sample, knownRate, true);
        }
        else
        {
            addPoint (sample);
            fitLine();
        }
        takeOver (sample, nowMicros, drawnBefore, false);
    }
    last = sample;
}

void DeckMotion::startLine (const MotionSample& sample, double rate, bool moving) noexcept
{
    points[0] = { sample.arrivalMicros, sample.seconds };
    pointCount = 1;
    lineTrusted = rate > 0.0;
    rateMeasured = false;
    current.moving = moving;
    current.referenceMicros = sample.arrivalMicros;
    current.lineSeconds = sample.seconds;
    current.rate = rate;
}

void DeckMotion::addPoint (const MotionSample& sample) noexcept
{
    const Point point { sample.arrivalMicros, sample.seconds };

    int keepFrom = 0;
    while (keepFrom < pointCount && point.micros - points[(size_t) keepFrom].micros > windowMicros)
        ++keepFrom;
    if (pointCount - keepFrom == maxPoints)
        ++keepFrom;

    std::copy (points.begin() + keepFrom, points.begin() + pointCount, points.begin());
    pointCount -= keepFrom;
    points[(size_t) pointCount++] = point;
}

void DeckMotion::fitLine() noexcept
{
    const auto& newest = points[(size_t) pointCount - 1];
    const auto span = newest.micros - points[0].micros;

    // Least squares of position over arrival time, around the newest datagram.
    double meanX = 0.0, meanY = 0.0;
    for (int i = 0; i < pointCount; ++i)
    {
        meanX += toSeconds (points[(size_t) i].micros - newest.micros);
        meanY += points[(size_t) i].seconds - newest.seconds;
    }
    meanX /= pointCount;
    meanY /= pointCount;

    double sxx = 0.0, sxy = 0.0;
    for (int i = 0; i < pointCount; ++i)
    {
        const auto dx = toSeconds (points[(size_t) i].micros - newest.micros) - meanX;
        sxx += dx * dx;
        sxy += dx * (points[(size_t) i].seconds - newest.seconds - meanY);
    }
    const auto fitted = sxx > 0.0 ? std::max (0.0, sxy / sxx) : 0.0;

    double rate = 0.0;
    if (span >= trustedSpanMicros)
    {
        rate = fitted;
        knownRate = fitted;
        lineTrusted = true;
        rateMeasured = true;
    }
    else if (knownRate > 0.0)
    {
        rate = knownRate;
        lineTrusted = true;
    }
    else if (span >= shortestSpanMicros)
    {
        rate = fitted;
        lineTrusted = false;
    }

    current.moving = true;
    current.referenceMicros = newest.micros;
    current.rate = rate;
    current.lineSeconds = newest.seconds + meanY - rate * meanX;
}

void DeckMotion::takeSample (const MotionSample& sample) noexcept
{
    current.lastArrivalMicros = sample.arrivalMicros;
    current.sampleSeconds = sample.seconds;
    current.sampleNormalized = sample.normalized;
    current.normalizedPerSecond =
        std::isfinite (sample.length) && sample.length > 0.0 ? 1.0 / sample.length : 0.0;
}

void DeckMotion::takeOver (const MotionSample& sample, int64_t nowMicros, double drawnBefore,
                           bool showAtOnce) noexcept
{
    takeSample (sample);

    // The new line takes over at the moment it is made, from what was drawn then.
    const auto anchor = std::min (nowMicros, sample.arrivalMicros + stopAfterMicros);
    auto offset = drawnBefore - lineAt (current, anchor);
    if (showAtOnce || std::abs (offset) > jumpSeconds)
        offset = 0.0;

    // Catching up at most doubles the scrolling speed; being ahead at most halves it, so a
    // deck playing forward is never drawn standing still or going back.
    auto fade = convergeMicros;
    if (current.moving && current.rate > 0.0)
    {
        const auto catchUp = offset < 0.0 ? -offset / current.rate : 2.0 * offset / current.rate;
        fade = std::max (fade, (int64_t) std::ceil (catchUp * 1.0e6));
    }
    else if (current.moving && offset > 0.0)
    {
        // Moving at a rate not known yet: hold what is drawn until the next datagram.
        fade = -1;
    }

    current.anchorMicros = anchor;
    current.offsetSeconds = offset;
    current.fadeMicros = fade;
}

} // namespace feed
