#pragma once

#include "waveform/WaveformGeometry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** Paints a waveform's strokes into an image on the CPU, pixel for pixel as the GL context paints
    them as anti-aliased lines without blending: a stroke of line width w centred at window x lights
    every pixel column whose centre lies within w / 2 + 0.5 of it, and the rows from its top to its
    bottom end (again half a pixel further each way), in its full colour; later points paint over
    earlier ones. Only the points that land in the image are visited.

    One RGBA8 pixel per uint32 (red in the lowest byte); unlit pixels are 0 (transparent black).
    Pure computation: any thread (here the GL render threads). */
namespace StrokeRaster
{
/** Where the pixels go: window column c, row r (counted up from the bottom edge) is
    origin[c * columnStep + r * rowStep]. */
struct Surface
{
    uint32_t* origin = nullptr;
    int width = 0, height = 0;
    std::ptrdiff_t columnStep = 0, rowStep = 0;
};

/** An image of its own, column-major the way a view uploads it as a texture: `height` pixels
    per window column, bottom row first. */
struct Target
{
    int width = 0, height = 0;    // device pixels
    std::vector<uint32_t> pixels; // width * height, column-major, bottom row first

    Surface surface() { return { pixels.data(), width, height, height, 1 }; }
};

/** Paints `geometry` scrolled by `offset` and stretched by `hZoom` (the shader's uniforms) into
    `target`, which is cleared first and resized to width x height. */
void paint (const WaveformGeometry& geometry, float offset, float hZoom, float lineWidth, int width,
            int height, Target& target);

/** The same strokes into pixels the caller owns and has cleared (for example one strip of a
    frame held row by row, top row first: columnStep 1, rowStep minus the frame's width). */
void paint (const WaveformGeometry& geometry, float offset, float hZoom, float lineWidth,
            const Surface& surface);
} // namespace StrokeRaster
