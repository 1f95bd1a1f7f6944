#pragma once

#include "feed/DeckRecords.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace feed
{

/** Track position of one deck-state datagram and when it arrived. */
struct MotionSample
{
    double seconds = 0.0;      // Deck::position
    double normalized = 0.0;   // Deck::normalizedPosition
    double length = 0.0;       // Deck::length in seconds; 0 or non-finite: unknown
    int64_t arrivalMicros = 0; // Deck::arrivalMicros; 0: never received

    static MotionSample fromDeck (const Deck& deck) noexcept
    {
        return { deck.position, deck.normalizedPosition, deck.length, deck.arrivalMicros };
    }
};

enum class MotionState
{
    neverReceived,
    playing,
    paused,
    stopped
};

/** Everything needed to evaluate the drawn position, state and rate at a later moment. */
struct MotionSnapshot
{
    int64_t lastArrivalMicros = 0; // arrival of the last datagram used; 0: none
    bool moving = false;           // the last datagram moved the position (playing)

    // Straight line the deck follows: lineSeconds at referenceMicros, rate seconds per second.
    int64_t referenceMicros = 0;
    double lineSeconds = 0.0;
    double rate = 0.0;

    // Difference between what was drawn and the line when the line took over (at anchorMicros);
    // it fades out linearly over fadeMicros, so a new line never makes the picture jump.
    // fadeMicros < 0: it does not fade (the picture holds until the next datagram).
    int64_t anchorMicros = 0;
    double offsetSeconds = 0.0;
    int64_t fadeMicros = 0;

    // Last datagram, for the normalised position.
    double sampleSeconds = 0.0;
    double sampleNormalized = 0.0;
    double normalizedPerSecond = 0.0; // 1 / length, 0 when the length is unknown

    // A deck that was playing when its datagrams stopped still counts as playing up to here
    // while the whole feed stays silent (see DeckMotion); 0: no such grace.
    int64_t graceUntilMicros = 0;
};

static_assert (std::is_trivially_copyable_v<MotionSnapshot>);

struct DrawnPosition
{
    double seconds = 0.0;
    double normalized = 0.0; // 0 to 1
};

/** Position to draw at `nowMicros`. Pure and cheap (a few multiplications): call it per frame. */
DrawnPosition drawnPositionAt (const MotionSnapshot& snapshot, int64_t nowMicros) noexcept;

MotionState motionStateAt (const MotionSnapshot& snapshot, int64_t nowMicros) noexcept;

/** Microseconds since the last deck-state datagram; -1 when none was received. */
int64_t microsSinceLastDatagram (const MotionSnapshot& snapshot, int64_t nowMicros) noexcept;

/** The one rule for whether a deck is playing, paused or stopped, and where it is between two
    deck-state datagrams.

    The feed reports a deck's position about 30 times a second with some jitter and loss, which
    is too coarse to scroll a waveform at display rate. DeckMotion follows the reported positions
    and their arrival stamps (Deck::arrivalMicros), estimates the deck's rate from them, and
    describes the position to draw at any later moment as a small MotionSnapshot that a render
    thread evaluates with drawnPositionAt() at the moment it draws.

    Rules:
    - never received: no datagram yet (or none since trackChanged() forgot a deck that was not
      playing);
    - stopped: no datagram for more than 250 ms; the drawn position holds still from then on,
      where the deck's motion had brought it 250 ms after the last datagram, so a few lost
      datagrams neither freeze the picture nor make it jump. A network hiccup silences every
      deck at once, and what follows the beat (Link, beat messages) must not stop the music
      for it: a deck that was playing when it fell silent still counts as playing (while its
      picture holds) for up to 2 s, as long as the whole feed is silent. That grace ends as
      soon as the deck's next datagram shows its position holding (paused), or once the other
      decks' datagrams have gone on arriving for 100 ms while this deck stayed silent (the
      sender stopped sending for it: a paused deck is sent about once a second);
    - paused: the last datagram repeated the previous position, or came after a silence of
      more than 250 ms having moved far less than the deck would have played meanwhile (it
      paused while silent); the drawn position settles on it and holds still;
    - playing: the position moved between the last two datagrams. Between datagrams the drawn
      position advances at the estimated rate and converges to each new datagram without a
      jump and, while the deck plays forward, without ever stepping back. A jump of more than
      250 ms of track time, any backward jump and the first datagram after trackChanged() are
      shown at once.

    Positions are track seconds (Deck::position) and the normalised position follows them at
    1 / Deck::length per second. When the length is unknown (0 or not finite) the drawn
    normalised position is the last received one.

    Threads: one owner thread (the update tick) calls update(), feedHeard() and trackChanged()
    and reads snapshot(); nothing here locks or allocates. A snapshot is a trivially copyable value: hand
    a copy to another thread under whatever hand-over that thread already uses (a mutex held for
    the copy, a double buffer) and evaluate it there with the free functions above. The caller
    supplies every time ("now", on the clock of the arrival stamps, feed::monotonicMicros());
    nothing here reads a clock. */
class DeckMotion
{
public:
    /** A deck with no datagram for longer than this is stopped and its drawn position holds. */
    static constexpr int64_t stopAfterMicros = 250000;
    /** A difference to the drawn position larger than this (track seconds) is shown at once. */
    static constexpr double jumpSeconds = 0.25;
    /** How long a playing deck whose datagrams stopped counts as playing while the whole feed
        is silent. */
    static constexpr int64_t graceMicros = 2000000;
    /** Other decks' datagrams arriving this long without one of this deck's end its grace.
        Shorter than stopAfterMicros, so that the grace never delays a real stop while the
        other decks play; long enough that, when the feed returns after a hiccup, the other
        decks' first datagrams do not end it before this deck's own arrives. */
    static constexpr int64_t feedOnWithoutMicros = 100000;

    /** [owner thread] Takes the deck's current record. A sample whose arrival stamp was seen
        already changes nothing, so the tick can call this on every run. `nowMicros` is the
        owner's current time; the picture stays continuous at that moment. */
    void update (const MotionSample& sample, int64_t nowMicros) noexcept;

    /** [owner thread] After update(), at every tick: the newest arrival stamp of any deck's
        deck-state datagram (this deck's included), which tells whether the feed goes on while
        this deck is silent. Without these calls a silent deck is taken to share the silence
        of the whole feed. */
    void feedHeard (int64_t newestArrivalMicros) noexcept;

    /** [owner thread] The deck's title changed. A deck whose last datagram did not show it
        moving is forgotten (the next datagram is its first). A moving one keeps its play state
        until a datagram shows otherwise: a new title alone (a tag corrected, a track loaded
        while playing) does not stop what follows its beat. Its next datagram is shown at once,
        and the drawn position waits for the one after it to measure the rate anew. */
    void trackChanged() noexcept;

    /** [owner thread] The current description; copy it to hand it to another thread. */
    const MotionSnapshot& snapshot() const noexcept { return current; }

    DrawnPosition drawnPositionAt (int64_t nowMicros) const noexcept
    {
        return feed::drawnPositionAt (current, nowMicros);
    }
    MotionState stateAt (int64_t nowMicros) const noexcept
    {
        return motionStateAt (current, nowMicros);
    }
    int64_t microsSinceLastDatagram (int64_t nowMicros) const noexcept
    {
        return feed::microsSinceLastDatagram (current, nowMicros);
    }
    /** Estimated rate in track seconds per second (1 = normal speed); 0 while held. */
    double rate() const noexcept { return current.rate; }

    /** When the track now loaded began its current play stretch, on the clock of the arrival
        stamps; 0 while it has none. A stretch begins when a datagram shows the track's own
        position moving forward, at the moment it set off (estimated from how far it moved).
        Pauses do not end it; a jump back that the deck then holds at (back to the cue point,
        after playing the track in the headphones) does, and so does a new title: the time a
        freshly loaded track sits on its cue point is not play, even on a deck that counted as
        playing when its title changed. A jump back that plays straight on (a loop, a skip)
        keeps the stretch. */
    int64_t playStretchStart() const noexcept { return stretchStartMicros; }

    /** The loaded track itself plays at `nowMicros`: the deck plays (stateAt()) within a play
        stretch of this track. Unlike stateAt(), a deck that only carries its play state over a
        title change does not count, so a track is never taken as playing on its cue point. */
    bool trackPlayingAt (int64_t nowMicros) const noexcept
    {
        return stretchStartMicros != 0 && stateAt (nowMicros) == MotionState::playing;
    }

private:
    struct Point
    {
        int64_t micros;
        double seconds;
    };

    void takeDatagram (const MotionSample& sample, int64_t nowMicros) noexcept;
    void startLine (const MotionSample& sample, double rate, bool moving) noexcept;
    void addPoint (const MotionSample& sample) noexcept;
    void fitLine() noexcept;
    void takeSample (const MotionSample& sample) noexcept;
    void takeOver (const MotionSample& sample, int64_t nowMicros, double drawnBefore,
                   bool showAtOnce) noexcept;
    void updateGrace() noexcept;

    // Recent datagrams of the current straight stretch, oldest first.
    static constexpr int maxPoints = 64;
    std::array<Point, maxPoints> points {};
    int pointCount = 0;
    bool lineTrusted = false;  // the line's rate is measured or known, so datagrams can break it
    bool rateMeasured = false; // the rate was fitted on this line, not carried over

    MotionSample last;          // last datagram taken
    int64_t lastSeenMicros = 0; // arrival stamp of the last record looked at
    double knownRate = 0.0;     // rate of the last moving stretch; 0 when unknown
    int backwardSteps = 0;      // consecutive backward jumps (reverse play)
    bool newTrack = false;      // the title changed while playing; no datagram taken since
    int64_t stretchStartMicros = 0; // see playStretchStart()
    bool jumpedBack = false;        // the last datagram jumped back; a hold after it ends the stretch

    // Other decks' datagrams since this deck's last one: the first of them, and whether they
    // have gone on for feedOnWithoutMicros. The newest stamp seen tells a silence of the feed.
    int64_t othersSinceMicros = 0;
    int64_t newestHeardMicros = 0;
    bool feedGoesOnWithout = false;
    MotionSnapshot current;
};

} // namespace feed
