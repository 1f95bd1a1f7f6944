#pragma once

#include "Datagrams.h"
#include "Random.h"

#include <functional>
#include <optional>

/** Drops, duplicates and reorders a share of one stream of outgoing datagrams.

    Each datagram is dropped with the drop probability; a kept one is sent twice with the
    duplicate probability; with the reorder probability it is held back and sent right after the
    next datagram of the stream (or after `maxHoldSeconds` when no other follows). */
class FaultInjector
{
public:
    using Send = std::function<void (const Bytes&)>;

    struct Counts
    {
        long sent = 0, dropped = 0, duplicated = 0, reordered = 0;
    };

    FaultInjector (double dropPercent, double duplicatePercent, double reorderPercent,
                   std::uint64_t seed);

    void submit (Bytes datagram, double now, const Send& send);

    /** Sends a held datagram whose time is up. */
    void flushDue (double now, const Send& send);

    /** When the held datagram must go at the latest; a negative value when none is held. */
    double heldUntil() const { return held ? heldDeadline : -1.0; }

    const Counts& counts() const { return tally; }

    static constexpr double maxHoldSeconds = 0.2;

private:
    void sendCounted (const Bytes& datagram, const Send& send);

    double drop, duplicate, reorder;
    Random rng;
    std::optional<Bytes> held;
    double heldDeadline = 0;
    Counts tally;
};
