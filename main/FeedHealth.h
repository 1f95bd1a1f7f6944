#pragma once

#include "feed/ListenPlan.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

/** How the deck feed is doing, as the header line and the deck views show it: the rules only,
    with every input passed in (counters, clock, settings), so they are testable without a
    receiver or a window. [message thread: the update tick] */
namespace feedhealth
{
/** A deck that has received deck-state datagrams and then none for this long has no signal.
    Long enough that a paused deck sending once a second, with some loss, does not flicker. */
constexpr int64_t noSignalAfterMicros = 3000000;

/** The deck's view shows "No signal": it has received deck-state datagrams (`microsSinceLast`
    is not negative) and none for 3 s. A deck never heard from stays unmarked. */
constexpr bool deckHasNoSignal (int64_t microsSinceLastDatagram)
{
    return microsSinceLastDatagram >= noSignalAfterMicros;
}

/** The deck is sending now: heard from within the last 3 s. */
constexpr bool deckIsLive (int64_t microsSinceLastDatagram)
{
    return microsSinceLastDatagram >= 0 && microsSinceLastDatagram < noSignalAfterMicros;
}

/** What the receiver reports through its atomics, read once per update. */
struct ReceiverCounters
{
    juce::uint64 datagrams = 0;    // every datagram received since the receiver was made
    juce::uint32 bindFailures = 0; // every failed attempt to open or bind its socket
    bool listening = false;        // a bound socket is open
    juce::String bindError;        // the reason for the last failure
    bool joinFailing = false;      // the open socket is not in the group it should join
    juce::String joinError;        // the reason for the last failed join
};

/** The one line in the header's free middle.

    - calm: "Listening on <address>:<port> · <n> decks · <rate> msg/s" (n: decks heard from in the
      last 3 s; rate: datagrams per second over the last full second);
    - trouble: "No feed on <address>:<port> for <s> s" once no datagram at all has arrived for 3 s
      (counted from the first update when none ever arrived, and from the first update that
      names a new address, port or group);
    - trouble: "Cannot listen on <address>:<port>: <reason>" while binding fails (failures were
      counted since the socket last listened, or since the start, and it does not listen now);
    - trouble: "Cannot join 239.0.0.1 on <interface>: <reason>" while the socket is bound but not
      in the group it should join;
    - calm: "Opening <address>:<port>" in the moment before the first attempt to bind (never
      "Listening" while nothing is bound).
    With multicast on, the address is what is bound (every address, "0.0.0.0") and the calm and
    no-feed lines also name the group and the interface it was joined on.

    The tick asks isDue() at every run and updates at most every 250 ms; update() says whether the
    text or its tone changed, so the header is repainted only then. */
class FeedStatusLine
{
public:
    static constexpr juce::uint32 updateIntervalMs = 250;
    static constexpr juce::uint32 noFeedAfterMs = 3000;
    static constexpr juce::uint32 rateWindowMs = 1000;

    /** True at the first call and then once `updateIntervalMs` have passed since the last update.
        `nowMs` is the wrapping millisecond counter. */
    bool isDue (juce::uint32 nowMs) const;

    /** Recomputes the line from `counters` at `nowMs` for where the receiver listens (`plan`),
        with `liveDecks` decks heard from in the last 3 s. Returns true when the text or the tone
        changed. */
    bool update (juce::uint32 nowMs, const ReceiverCounters& counters, const feed::ListenPlan& plan,
                 int liveDecks);

    const juce::String& getText() const { return text; }
    bool isTrouble() const { return trouble; }

private:
    bool started = false;
    juce::uint32 lastUpdateMs = 0;

    juce::uint64 lastDatagrams = 0;
    juce::uint32 lastDatagramChangeMs = 0; // when the count last moved, or where it listens did
    juce::String listenedOn;               // the endpoint (and group) of the last update

    juce::uint32 windowStartMs = 0;
    juce::uint64 windowStartDatagrams = 0;
    juce::uint64 rate = 0;

    // The failure count the last time it listened; 0 until then, so that failures before the
    // first update count (the receiver and this line start together).
    juce::uint32 failuresWhenListening = 0;

    juce::String text;
    bool trouble = false;
};

/** The update tick's side of feed health: the per-deck "no signal" marks (from the time since
    each deck's last deck-state datagram, as the deck's DeckMotion tells it) and the header line.

    [message thread: the update tick] */
class FeedWatch
{
public:
    /** Per deck: the new "no signal" mark when it changed at this tick, else nothing. */
    using SignalChanges = std::array<std::optional<bool>, 4>;

    /** Takes each deck's microseconds since its last deck-state datagram (-1: never received)
        and returns the marks that changed. */
    const SignalChanges& updateDecks (const std::array<int64_t, 4>& microsSinceLastDatagram);

    /** Decks heard from within the last 3 s, as of the last updateDecks(). */
    int liveDecks() const { return live; }

    bool hasNoSignal (int index) const { return marked[(size_t) index]; }

    FeedStatusLine line;

private:
    std::array<bool, 4> marked {};
    SignalChanges changes;
    int live = 0;
};
} // namespace feedhealth
