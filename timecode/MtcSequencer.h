#pragma once

#include "timecode/TimecodeClock.h"

#include <array>
#include <cstdint>

namespace timecode
{

/** One MIDI message of MIDI timecode: a quarter frame (2 bytes) or a full frame (10 bytes). */
struct MtcMessage
{
    int64_t micros = 0; // when it is due, on the source's clock
    int size = 0;
    std::array<uint8_t, 10> bytes {};
};

/** 0 for 24, 1 for 25, 2 for 29.97 drop-frame, 3 for 30: the rate code of both messages. */
int mtcRateCode (FrameRate rate) noexcept;

/** F1 0n: piece `piece` (0-7) of `tc`. */
MtcMessage mtcQuarterFrame (const Timecode& tc, FrameRate rate, int piece) noexcept;

/** F0 7F 7F 01 01 hh mm ss ff F7, the rate in bits 5-6 of hh. */
MtcMessage mtcFullFrame (const Timecode& tc, FrameRate rate) noexcept;

/** MIDI timecode from the Live deck: a full-frame message when the deck starts playing or
    jumps, then four quarter frames per frame at the deck's pace, each due when the deck's
    position reaches its quarter. A sequence of eight starts on a frame and names that frame,
    so a receiver that has assembled it adds two frames (as MTC readers do). Nothing while
    nothing plays. A drift of more than a frame sends a full frame again.

    Plain logic: the caller asks for the messages due in successive windows of time (a JACK
    cycle, a thread's wake-up), from whatever thread sends them; no allocation, no lock. */
class MtcSequencer
{
public:
    static constexpr int maxMessagesPerWindow = 64;

    struct Window
    {
        int count = 0;
        std::array<MtcMessage, maxMessagesPerWindow> messages {};
    };

    /** The messages due in [fromMicros, toMicros), in order; those already late are due at
        `fromMicros`. */
    const Window& messagesIn (const TimecodeSource& source, int64_t fromMicros, int64_t toMicros) noexcept;

private:
    void add (const MtcMessage& m, int64_t micros) noexcept;

    TimecodeFollower follower;
    Window window;
    bool running = false;
    int64_t sequenceFrame = 0; // the frame the current eight pieces name
    int piece = 0;             // next piece to send, 0-7
};

} // namespace timecode
