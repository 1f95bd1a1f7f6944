#pragma once

#include "feed/DeckMotion.h"
#include "timecode/TimecodeFrames.h"

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace timecode
{

/** What the timecode follows, as the update tick last saw it: the Live deck's motion and where
    its track starts on the console's timeline. Trivially copyable, so it can cross to the
    output threads through a TimecodeSourceBox. */
struct TimecodeSource
{
    bool active = false;        // a Live deck is chosen and some output is on
    uint32_t epoch = 0;         // changed whenever the time must be sent anew (Live deck, track, start, rate)
    FrameRate rate = FrameRate::fps25;
    int64_t startFrame = 0;     // frames since 00:00:00:00 where the track's 0 s lies
    feed::MotionSnapshot motion;
};

static_assert (std::is_trivially_copyable_v<TimecodeSource>);

/** The time to send at one moment. */
struct TimecodeNow
{
    bool running = false; // false: send nothing (no Live deck, paused, stopped)
    bool jumped = false;  // a new time, not the continuation of the last: send it at once
    double frame = 0.0;   // frames since 00:00:00:00 (fractional: where inside the frame)
    double speed = 1.0;   // the deck's pace (1 = normal); timecode frames pass this much faster
};

/** The Live deck's position as timecode, evaluated by each output on its own thread at the
    moments it sends.

    The deck plays by the shared rule (feed::motionStateAt): a short silence of the whole feed
    keeps it playing on its last line, so a hiccup does not stop the console's show. Between
    datagrams the position moves at the deck's own pace (a pitched-up deck runs its timecode
    faster). While the deck plays forward the time never steps back: a correction backwards of
    less than DeckMotion::jumpSeconds holds the time until the deck catches up; a larger step
    either way, a new epoch or a start after a pause is a jump.

    One object per output and thread; it keeps only what that output sent last. No locks, no
    allocation. */
class TimecodeFollower
{
public:
    TimecodeNow at (const TimecodeSource& source, int64_t nowMicros) noexcept;

    /** Track seconds at `nowMicros`, moving on through the short-gap grace (the drawn position
        holds there; the music does not). */
    static double trackSecondsAt (const feed::MotionSnapshot& motion, int64_t nowMicros) noexcept;

private:
    bool wasRunning = false;
    uint32_t lastEpoch = 0;
    double lastFrame = 0.0;
    int64_t lastMicros = 0;
};

/** The one hand-over of the TimecodeSource from the update tick to the output threads (the
    audio thread among them): a sequence lock over plain words. The writer never waits; a
    reader retries a few times while a write is under way and otherwise keeps what it had, so
    neither side blocks or allocates. One writer thread. */
class TimecodeSourceBox
{
public:
    /** [writer thread] */
    void publish (const TimecodeSource& source) noexcept;

    /** [any thread] True when `out` was refreshed. */
    bool read (TimecodeSource& out) const noexcept;

private:
    static constexpr size_t numWords = (sizeof (TimecodeSource) + 7) / 8;
    std::atomic<uint32_t> sequence { 0 };
    std::atomic<uint64_t> words[numWords] {};
};

} // namespace timecode
