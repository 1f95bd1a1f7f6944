#pragma once

#include "feed/DeckMotion.h"
#include "feed/MonotonicClock.h"

#include <mutex>

/** Where a GL render thread draws a deck's play position.

    The update tick hands over the deck's latest motion (`setMotion`), and whoever draws asks for
    the position at the moment it draws (`positionAt`): between two feed datagrams the picture
    moves on at display rate instead of in steps of the feed's rate. Until a deck has motion (no
    datagram heard yet, or the tick never hands any over, as in tests that place the waveform
    directly) the plain position stands.

    Threads: `setMotion` from the message thread, `positionAt` from any thread. */
class DrawnPositionSource
{
public:
    void setMotion (const feed::MotionSnapshot& snapshot)
    {
        const std::lock_guard<std::mutex> guard (lock);
        motion = snapshot;
    }

    /** The normalised position to draw at `nowMicros`, or `plain` while there is no motion. */
    double positionAt (int64_t nowMicros, double plain) const
    {
        feed::MotionSnapshot copy;
        {
            const std::lock_guard<std::mutex> guard (lock);
            copy = motion;
        }
        if (copy.lastArrivalMicros == 0)
            return plain;
        return feed::drawnPositionAt (copy, nowMicros).normalized;
    }

private:
    mutable std::mutex lock;
    feed::MotionSnapshot motion;
};
