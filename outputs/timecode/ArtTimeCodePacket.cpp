#include "ArtTimeCodePacket.h"

namespace timecode
{
ArtTimeCodePacket makeArtTimeCode (const Timecode& tc, FrameRate rate) noexcept
{
    uint8_t type = 1;
    switch (rate)
    {
        case FrameRate::fps24: type = 0; break;
        case FrameRate::fps25: type = 1; break;
        case FrameRate::fps2997drop: type = 2; break;
        case FrameRate::fps30: type = 3; break;
    }
    return { 'A', 'r', 't', '-', 'N', 'e', 't', 0,
             0x00, 0x97,  // OpCode, low byte first
             0, 14,       // protocol version, high byte first
             0, 0,        // filler, stream id
             (uint8_t) tc.frames, (uint8_t) tc.seconds, (uint8_t) tc.minutes, (uint8_t) tc.hours,
             type };
}
} // namespace timecode
