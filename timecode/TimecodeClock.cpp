/*
 * Works out the frame an output should send at a given moment from a published deck motion, and
 * passes that source from one writer thread to readers through a sequence lock.
 * TimecodeFollower::at keeps the last frame, epoch and time it returned, so it can tell a
 * continuation from a jump. TimecodeSourceBox copies the source as 64-bit words between an odd and
 * an even sequence value.
 */
#include "TimecodeClock.h"

#include <algorithm>
#include <cstring>

namespace timecode
{

double TimecodeFollower::trackSecondsAt (const feed::MotionSnapshot& motion,
                                         int64_t nowMicros) noexcept
{
    // Past this moment the drawn position stops moving. While the snapshot says the deck moves,
    // the music is carried on at the deck's rate: rate 1.0 and now 200 ms past heldFrom adds 0.2
    // s.
    const auto heldFrom = motion.lastArrivalMicros + feed::DeckMotion::stopAfterMicros;
    auto seconds = feed::drawnPositionAt (motion, nowMicros).seconds;
    if (nowMicros > heldFrom && motion.moving)
        seconds += motion.rate * (double) (nowMicros - heldFrom) * 1.0e-6;
    return seconds;
}

TimecodeNow TimecodeFollower::at (const TimecodeSource& source, int64_t nowMicros) noexcept
{
    TimecodeNow now;
    if (! source.active
        || feed::motionStateAt (source.motion, nowMicros) != feed::MotionState::playing)
    {
        wasRunning = false;
        return now;
    }

    const auto fps = framesPerSecond (source.rate);
    // A rate of zero or below counts as normal pace, so the expected advance below never shrinks
    // to nothing.
    const auto speed = source.motion.rate > 0.0 ? source.motion.rate : 1.0;
    auto frame = (double) source.startFrame + trackSecondsAt (source.motion, nowMicros) * fps;

    bool jumped = ! wasRunning || source.epoch != lastEpoch;
    if (! jumped)
    {
        const auto jumpFrames = feed::DeckMotion::jumpSeconds * fps;
        const auto elapsed = (double) std::max<int64_t> (0, nowMicros - lastMicros) * 1.0e-6;
        // Example at 25 fps, speed 1 and 40 ms since the last call: expected is lastFrame + 1. A
        // frame more than jumpFrames above that, or more than jumpFrames below lastFrame, is a
        // jump.
        const auto expected = lastFrame + elapsed * fps * speed;
        if (frame < lastFrame - jumpFrames || frame > expected + jumpFrames)
            jumped = true;
        else
            frame = std::max (frame, lastFrame); // playing forward: never back
    }

    wasRunning = true;
    lastEpoch = source.epoch;
    lastFrame = frame;
    lastMicros = nowMicros;

    now.running = true;
    now.jumped = jumped;
    now.frame = frame;
    now.speed = speed;
    return now;
}

void TimecodeSourceBox::publish (const TimecodeSource& source) noexcept
{
    uint64_t copy[numWords] {};
    std::memcpy (copy, &source, sizeof (source));

    const auto s = sequence.load (std::memory_order_relaxed);
    // An odd value marks a write under way. The release fence keeps the word stores after it for
    // any reader that checks the sequence.
    sequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    for (size_t i = 0; i < numWords; ++i)
        words[i].store (copy[i], std::memory_order_relaxed);
    sequence.store (s + 2, std::memory_order_release);
}

bool TimecodeSourceBox::read (TimecodeSource& out) const noexcept
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;

        uint64_t copy[numWords];
        for (size_t i = 0; i < numWords; ++i)
            copy[i] = words[i].load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        // A changed sequence means a write overlapped the copy, so the copied words may mix two
        // sources.
        if (sequence.load (std::memory_order_relaxed) != before)
            continue;

        std::memcpy (&out, copy, sizeof (out));
        return true;
    }
    // After eight failed tries `out` is left as it was, and the caller keeps its previous source.
    return false;
}

} // namespace timecode
