#include "StrokeRaster.h"

#include "waveform/WaveformScroll.h"

#include <algorithm>
#include <cmath>

namespace StrokeRaster
{
namespace
{
uint32_t packColour (const float* rgba)
{
    auto byte = [] (float v)
    { return (uint32_t) std::lround (std::clamp (v, 0.0f, 1.0f) * 255.0f); };
    return byte (rgba[0]) | (byte (rgba[1]) << 8) | (byte (rgba[2]) << 16) | (byte (rgba[3]) << 24);
}

// The first pixel whose centre is at or right of `edge`, and the first one whose centre is at or
// right of `end` (so the pixels in between have their centres in [edge, end)): the rasteriser's
// rule for the edges of a filled shape.
// Edges are first snapped to the rasteriser's 1/256-pixel grid.
int firstCentreFrom (float edge)
{
    const float snapped = std::round (edge * 256.0f) / 256.0f;
    return (int) std::ceil (snapped - 0.5f);
}
} // namespace

void paint (const WaveformGeometry& geometry, float offset, float hZoom, float lineWidth, int width,
            int height, Target& target)
{
    target.width = std::max (0, width);
    target.height = std::max (0, height);
    target.pixels.assign ((size_t) target.width * (size_t) target.height, 0u);
    paint (geometry, offset, hZoom, lineWidth, target.surface());
}

void paint (const WaveformGeometry& geometry, float offset, float hZoom, float lineWidth,
            const Surface& surface)
{
    const auto vertexCount = geometry.getVertexCount();
    if (surface.origin == nullptr || surface.width <= 0 || surface.height <= 0
        || geometry.pointCount < 2 || vertexCount <= 0)
        return;

    const auto range =
        WaveformScroll::visibleVertices (geometry.pointCount, vertexCount, offset, hZoom);
    const float halfWidth = std::max (1.0f, lineWidth) * 0.5f + 0.5f;
    const float halfW = (float) surface.width * 0.5f, halfH = (float) surface.height * 0.5f;
    const float* v = geometry.vertices.data();

    for (int i = range.first; i + 1 < range.first + range.count; i += 2)
    {
        const float* a = v + (size_t) i * WaveformGeometry::floatsPerVertex;
        const float* b = a + WaveformGeometry::floatsPerVertex;

        // The same single-precision steps as the vertex shader and the viewport transform.
        const float x = (a[0] - offset) * hZoom;
        if (x < -1.0f || x > 1.0f)
            continue; // a line whose centre lies outside the view is clipped away whole
        const float windowX = (x + 1.0f) * halfW;
        const int fromColumn = std::max (0, firstCentreFrom (windowX - halfWidth));
        const int toColumn = std::min (surface.width, firstCentreFrom (windowX + halfWidth));
        if (fromColumn >= toColumn)
            continue;

        const float y1 = (a[1] + 1.0f) * halfH, y2 = (b[1] + 1.0f) * halfH;
        const int fromRow = std::max (0, firstCentreFrom (std::min (y1, y2) - 0.5f));
        const int toRow = std::min (surface.height, firstCentreFrom (std::max (y1, y2) + 0.5f));
        if (fromRow >= toRow)
            continue;

        const auto colour = packColour (a + 2);
        if (surface.columnStep == 1)
        {
            // Row-major pixels: each row of the stroke is one contiguous run.
            for (int row = fromRow; row < toRow; ++row)
            {
                auto* p = surface.origin + row * surface.rowStep;
                std::fill (p + fromColumn, p + toColumn, colour);
            }
        }
        else
        {
            for (int column = fromColumn; column < toColumn; ++column)
            {
                auto* p = surface.origin + column * surface.columnStep;
                if (surface.rowStep == 1)
                    std::fill (p + fromRow, p + toRow, colour); // a column is contiguous
                else
                    for (int row = fromRow; row < toRow; ++row)
                        p[row * surface.rowStep] = colour;
            }
        }
    }
}
} // namespace StrokeRaster
