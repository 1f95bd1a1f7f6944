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

/** Where a window of device pixels lies over a track: a point at track coordinate x (the
    geometry's x, -1 ... +1) is drawn at window x = x * pixelsPerUnit - scroll + width / 2. The
    scroll position is a whole number of pixels and the arithmetic is double precision, so the
    picture at scroll s + k is exactly the one at s moved k columns to the left: columns painted
    at different frames fit together. */
struct Window
{
    double pixelsPerUnit = 0.0;
    int64_t scroll = 0;
    int width = 0, height = 0;

    /** The window of `width` x `height` pixels at a shader's `offset` and `hZoom`, the offset
        snapped to the nearest whole pixel. */
    static Window place (float offset, float hZoom, int width, int height);
    /** The offset that draws the same whole pixels through the line shaders, as a high part and
        the rest (single precision alone would miss by up to a hundredth of a pixel at zoom 8). */
    float offset() const;
    float offsetLow() const;
};

/** Paints the strokes that land in window columns [fromColumn, toColumn) of `window`, and nothing
    else, into `columns`, whose first column is window column `fromColumn` (the caller clears
    them first). Strokes whose centre lies outside the window are left out, as a GL context
    clips them. */
void paintColumns (const WaveformGeometry& geometry, const Window& window, float lineWidth,
                   int fromColumn, int toColumn, const Surface& columns);

/** Paints `geometry` scrolled by `offset` and stretched by `hZoom` (the shader's uniforms; the
    offset snapped to whole pixels as Window::place does) into `target`, which is cleared first
    and resized to width x height. */
void paint (const WaveformGeometry& geometry, float offset, float hZoom, float lineWidth, int width,
            int height, Target& target);

/** The same strokes (same snapping) into pixels the caller owns and has cleared (for example one strip of a
    frame held row by row, top row first: columnStep 1, rowStep minus the frame's width). */
void paint (const WaveformGeometry& geometry, float offset, float hZoom, float lineWidth,
            const Surface& surface);
} // namespace StrokeRaster
