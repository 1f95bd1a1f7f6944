#include "FaultInjector.h"

FaultInjector::FaultInjector (double dropPercent, double duplicatePercent, double reorderPercent,
                              std::uint64_t seed)
    : drop (dropPercent / 100.0)
    , duplicate (duplicatePercent / 100.0)
    , reorder (reorderPercent / 100.0)
    , rng (seed)
{
}

void FaultInjector::sendCounted (const Bytes& datagram, const Send& send)
{
    send (datagram);
    ++tally.sent;
}

void FaultInjector::submit (Bytes datagram, double now, const Send& send)
{
    // Every datagram draws the same three numbers, so one stream's faults do not depend on
    // which earlier datagrams were dropped.
    const bool dropIt = rng.chance (drop);
    const bool duplicateIt = rng.chance (duplicate);
    const bool holdIt = rng.chance (reorder);

    if (dropIt)
    {
        ++tally.dropped;
    }
    else if (holdIt && ! held)
    {
        held = std::move (datagram);
        heldDeadline = now + maxHoldSeconds;
        ++tally.reordered;
        if (duplicateIt)
        {
            sendCounted (*held, send); // one copy now, the other after the next datagram
            ++tally.duplicated;
        }
        return;
    }
    else
    {
        sendCounted (datagram, send);
        if (duplicateIt)
        {
            sendCounted (datagram, send);
            ++tally.duplicated;
        }
    }

    if (held)
    {
        sendCounted (*held, send);
        held.reset();
    }
}

void FaultInjector::flushDue (double now, const Send& send)
{
    if (held && now >= heldDeadline)
    {
        sendCounted (*held, send);
        held.reset();
    }
}
