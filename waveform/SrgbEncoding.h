#pragma once

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <cstdint>
#include <optional>

/** How a framebuffer with sRGB encoding stores an 8-bit colour channel written by a shader: the
    value / 255 taken as linear light, encoded with the sRGB transfer function, rounded to 8 bits.
    A view that hands the window colours already encoded must encode them exactly as the driver
    would have, or its picture changes by a step here and there. */
namespace SrgbEncoding
{
using Table = std::array<uint8_t, 256>;

/** The transfer function itself, rounded to the nearest step. */
const Table& exact();

/** [GL thread, context active] The driver's own encoding, measured: every 8-bit value drawn by a
    shader into an sRGB texture and read back unconverted (a software renderer approximates
    the transfer function, a step off for some values). Nothing when it cannot be measured
    (no sRGB render target, an incomplete framebuffer, a GL error). Leaves the bindings,
    viewport and sRGB switch as it found them. */
std::optional<Table> measure (juce::OpenGLContext& context);
} // namespace SrgbEncoding
