#pragma once

#include "timecode/TimecodeFrames.h"

#include <array>
#include <cstdint>

namespace timecode
{
/** UDP port of every Art-Net node; fixed by the protocol. */
constexpr int artNetPort = 6454;

/** ArtTimeCode: "Art-Net\0", OpCode 0x9700 (low byte first), protocol 14, two fillers, then
    frames, seconds, minutes, hours and the type (0 film 24, 1 EBU 25, 2 drop-frame 29.97,
    3 SMPTE 30). */
using ArtTimeCodePacket = std::array<uint8_t, 19>;

ArtTimeCodePacket makeArtTimeCode (const Timecode& tc, FrameRate rate) noexcept;
} // namespace timecode
