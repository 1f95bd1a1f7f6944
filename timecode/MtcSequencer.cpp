#include "MtcSequencer.h"

#include <algorithm>
#include <cmath>

namespace timecode
{

int mtcRateCode (FrameRate rate) noexcept
{
    switch (rate)
    {
        case FrameRate::fps24: return 0;
        case FrameRate::fps25: return 1;
        case FrameRate::fps2997drop: return 2;
        case FrameRate::fps30: return 3;
    }
    return 1;
}

MtcMessage mtcQuarterFrame (const Timecode& tc, FrameRate rate, int piece) noexcept
{
    int value = 0;
    switch (piece & 7)
    {
        case 0: value = tc.frames & 0x0f; break;
        case 1: value = (tc.frames >> 4) & 0x01; break;
        case 2: value = tc.seconds & 0x0f; break;
        case 3: value = (tc.seconds >> 4) & 0x03; break;
        case 4: value = tc.minutes & 0x0f; break;
        case 5: value = (tc.minutes >> 4) & 0x03; break;
        case 6: value = tc.hours & 0x0f; break;
        case 7: value = ((tc.hours >> 4) & 0x01) | (mtcRateCode (rate) << 1); break;
    }
    MtcMessage m;
    m.size = 2;
    m.bytes[0] = 0xf1;
    m.bytes[1] = (uint8_t) (((piece & 7) << 4) | value);
    return m;
}

MtcMessage mtcFullFrame (const Timecode& tc, FrameRate rate) noexcept
{
    MtcMessage m;
    m.size = 10;
    m.bytes = { 0xf0, 0x7f, 0x7f, 0x01, 0x01,
                (uint8_t) ((mtcRateCode (rate) << 5) | (tc.hours & 0x1f)),
                (uint8_t) tc.minutes, (uint8_t) tc.seconds, (uint8_t) tc.frames, 0xf7 };
    return m;
}

void MtcSequencer::add (const MtcMessage& m, int64_t micros) noexcept
{
    if (window.count >= maxMessagesPerWindow)
        return;
    auto& slot = window.messages[(size_t) window.count++];
    slot = m;
    slot.micros = micros;
}

const MtcSequencer::Window& MtcSequencer::messagesIn (const TimecodeSource& source,
                                                       int64_t fromMicros, int64_t toMicros) noexcept
{
    window.count = 0;
    const auto now = follower.at (source, fromMicros);
    if (! now.running)
    {
        running = false;
        return window;
    }

    const auto framesPerMicro = framesPerSecond (source.rate) * now.speed * 1.0e-6;
    const auto pieceFrame = [&] { return (double) sequenceFrame + piece * 0.25; };

    // Out of step by more than a frame (or starting, or a jump): say where we are in full.
    if (! running || now.jumped || pieceFrame() < now.frame - 1.0 || pieceFrame() > now.frame + 2.0)
    {
        running = true;
        add (mtcFullFrame (timecodeForFrame ((int64_t) std::floor (now.frame), source.rate), source.rate),
             fromMicros);
        sequenceFrame = (int64_t) std::floor (now.frame) + 1;
        piece = 0;
    }

    for (;;)
    {
        const auto due = fromMicros
                         + (int64_t) std::llround ((pieceFrame() - now.frame) / framesPerMicro);
        if (due >= toMicros || window.count >= maxMessagesPerWindow)
            break;
        add (mtcQuarterFrame (timecodeForFrame (sequenceFrame, source.rate), source.rate, piece),
             std::max (due, fromMicros));
        if (++piece == 8)
        {
            piece = 0;
            sequenceFrame += 2;
        }
    }
    return window;
}

} // namespace timecode
