#pragma once

#include "waveform/WaveformGeometry.h"

#include <cstdint>
#include <vector>

/** Paints a waveform's strokes into an image on the CPU, pixel for pixel as the GL context paints
    them as anti-aliased lines without blending: a stroke of line width w centred at window x lights
    every pixel column whose centre lies within w / 2 + 0.5 of it, and the rows from its top to its
    bottom end (again half a pixel further each way), in its full colour; later points paint over
    earlier ones. Only the points that land in the image are visited.

    The image is column-major, the way it is uploaded as a texture: `height` pixels per window
    column, bottom row first, one RGBA8 pixel per uint32 (red in the lowest byte). Unlit pixels are
    0 (transparent black). Pure computation: any thread (here the GL render threads). */
namespace StrokeRaster
{
struct Target
{
    int width = 0, height = 0;    // device pixels
    std::vector<uint32_t> pixels; // width * height, column-major, bottom row first
};

/** Paints `geometry` scrolled by `offset` and stretched by `hZoom` (the shader's uniforms) into
    `target`, which is cleared first and resized to width x height. */
void paint (const WaveformGeometry& geometry, float offset, float hZoom, float lineWidth, int width,
            int height, Target& target);
} // namespace StrokeRaster
