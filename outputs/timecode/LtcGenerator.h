#pragma once

#include "timecode/TimecodeClock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace timecode
{

/** SMPTE linear timecode as audio, encoded by libltc, for one output channel.

    While the Live deck plays, frames follow each other without a gap, each lasting one frame
    at the deck's pace, so a console's reader stays locked; the next frame's length is trimmed
    (by a small share, so that readers stay locked) so that each frame starts where the deck is. A jump, or a
    drift of more than a frame, starts the frame under the deck's position at once. While
    nothing plays the channel is silent. The drop-frame flag follows the rate; the colour-frame
    flag is 0.

    Threads: `prepare` and `release` where the audio device starts and stops (they allocate);
    `render` on the audio thread, which neither allocates, locks nor waits; `gain` from any
    thread. */
class LtcGenerator
{
public:
    using Clock = int64_t (*)();

    LtcGenerator (const TimecodeSourceBox& source, Clock clock);
    ~LtcGenerator();

    /** Allocates the encoder for `sampleRate`, with room for the slowest pace it follows. */
    void prepare (double sampleRate);
    void release();

    /** [audio thread] Fills `out` (numSamples) with LTC; `callbackMicros` is when the callback
        runs, on the clock of the source's stamps. The device clocks the samples evenly while the
        callback runs early or late by the machine's load, so the block's time is the stream's
        (the time of the previous block plus its length), pulled at once towards callbacks that
        come earlier than that and slowly towards later ones; a gap of more than 20 ms (the
        device stalled or skipped) starts it afresh. */
    void render (float* out, int numSamples, int64_t callbackMicros) noexcept;

    /** Linear amplitude of the signal (1: full scale). */
    std::atomic<float> gain { 0.125f };

    /** The slowest and fastest deck pace followed; beyond, frames last as at these. */
    static constexpr double slowestPace = 0.25, fastestPace = 4.0;

private:
    bool encodeFrame (const TimecodeNow& now) noexcept;
    void setRate (FrameRate rate) noexcept;

    const TimecodeSourceBox& box;
    const Clock clock;
    TimecodeSource source;
    TimecodeFollower follower;

    struct EncoderDeleter
    {
        void operator() (void* e) const noexcept;
    };
    std::unique_ptr<void, EncoderDeleter> encoder; // LTCEncoder, kept out of this header
    double sampleRate = 0.0;
    FrameRate encoderRate = FrameRate::fps25;

    std::vector<float> pending; // encoded samples of the current frame, not yet played
    size_t pendingRead = 0, pendingSize = 0;
    int64_t nextFrame = -1;     // -1: not running
    int64_t streamMicros = 0;   // when the next block's first sample leaves; 0: not known
};

} // namespace timecode
