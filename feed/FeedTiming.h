#pragma once

#include <cstdint>

/** Timing of the receiver's two replies. Both take the millisecond counter as a parameter
    (wrapping 32-bit, differences in unsigned arithmetic), so tests can walk through minutes
    without waiting. Used only by the receiver thread; state carries over between its runs. */
namespace feed
{

/** The hello is armed when a socket opens, at most once every 5000 ms. */
class HelloTimer
{
public:
    static constexpr uint32_t minimumSpacingMs = 5000;

    /** True (and remembers `nowMs`) when a hello is due: never armed before, or 5000 ms since. */
    bool arm (uint32_t nowMs)
    {
        if (lastHelloMs != 0 && (uint32_t) (nowMs - lastHelloMs) < minimumSpacingMs)
            return false;
        lastHelloMs = nowMs;
        return true;
    }

    uint32_t lastArmedMs() const { return lastHelloMs; }

private:
    uint32_t lastHelloMs = 0; // 0: never
};

/** Spacing of one deck's waveform-request passes: 1000 ms while nothing is missing, doubling
    after every pass that sent a request, up to 30000 ms, back to 1000 ms after a pass that sent
    none or when the deck loads a new track. */
class RequestScheduler
{
public:
    static constexpr uint32_t shortestIntervalMs = 1000;
    static constexpr uint32_t longestIntervalMs = 30000;

    /** True when a pass is due (more than the interval since the last); starts that pass. */
    bool passDue (uint32_t nowMs)
    {
        if ((uint32_t) (nowMs - lastRequestCheckMs) <= requestIntervalMs)
            return false;
        lastRequestCheckMs = nowMs;
        return true;
    }

    /** Ends a pass: `sentRequest` tells whether it asked for any waveform. */
    void passFinished (bool sentRequest)
    {
        requestIntervalMs =
            sentRequest ? (requestIntervalMs > longestIntervalMs / 2 ? longestIntervalMs
                                                                     : requestIntervalMs * 2)
                        : shortestIntervalMs;
    }

    /** A new track: its first pass comes at the shortest spacing after the last pass, whatever
        the back-off of the track before. */
    void newTrack() { requestIntervalMs = shortestIntervalMs; }

    uint32_t intervalMs() const { return requestIntervalMs; }

private:
    uint32_t lastRequestCheckMs = 0;
    uint32_t requestIntervalMs = shortestIntervalMs;
};

} // namespace feed
