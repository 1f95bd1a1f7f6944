#include "StrokeRaster.h"

#include "waveform/ScrollRing.h"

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

int firstCentreFrom (double edge)
{
    const double snapped = std::round (edge * 256.0) / 256.0;
    return (int) std::ceil (snapped - 0.5);
}
} // namespace

Window Window::place (float offset, float hZoom, int width, int height)
{
    Window w;
    w.width = std::max (0, width);
    w.height = std::max (0, height);
    w.pixelsPerUnit = ScrollRing::pixelsPerUnit (hZoom, w.width);
    w.scroll = ScrollRing::snappedScroll (offset, w.pixelsPerUnit);
    return w;
}

float Window::offset() const
{
    return ScrollRing::snappedOffset (scroll, pixelsPerUnit);
}

float Window::offsetLow() const
{
    if (! (pixelsPerUnit > 0.0))
        return 0.0f;
    return (float) ((double) scroll / pixelsPerUnit - (double) offset());
}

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
    paintColumns (geometry, Window::place (offset, hZoom, surface.width, surface.height),
                  lineWidth, 0, surface.width, surface);
}

void paintColumns (const WaveformGeometry& geometry, const Window& window, float lineWidth,
                   int fromColumn, int toColumn, const Surface& columns)
{
    fromColumn = std::max (0, fromColumn);
    toColumn = std::min (window.width, toColumn);
    const auto points = std::min (geometry.pointCount, geometry.getVertexCount() / 2);
    if (columns.origin == nullptr || fromColumn >= toColumn || window.height <= 0 || points < 2
        || ! (window.pixelsPerUnit > 0.0) || ! std::isfinite (window.pixelsPerUnit))
        return;

    const double halfWidth = (double) std::max (1.0f, lineWidth) * 0.5 + 0.5;
    const double pixels = window.pixelsPerUnit;
    const double left = (double) window.scroll - (double) window.width * 0.5;
    const float halfH = (float) window.height * 0.5f;

    // The points whose strokes can reach these columns (a point or two more each way: the
    // geometry's x values are single precision).
    const double lowX = std::max (0.0, fromColumn - halfWidth - 1.0);
    const double highX = std::min ((double) window.width, toColumn + halfWidth + 1.0);
    const double perUnit = (double) (points - 1) * 0.5;
    const double firstPoint = std::floor (((lowX + left) / pixels + 1.0) * perUnit) - 2.0;
    const double lastPoint = std::ceil (((highX + left) / pixels + 1.0) * perUnit) + 2.0;
    const int from = (int) std::clamp (firstPoint, 0.0, (double) points);
    const int to = (int) std::clamp (lastPoint, -1.0, (double) points - 1.0);

    const float* v = geometry.vertices.data();
    for (int k = from; k <= to; ++k)
    {
        const float* a = v + (size_t) k * 2 * WaveformGeometry::floatsPerVertex;
        const float* b = a + WaveformGeometry::floatsPerVertex;

        const double windowX = (double) a[0] * pixels - left;
        if (! (windowX >= 0.0 && windowX <= (double) window.width))
            continue; // a line whose centre lies outside the view is clipped away whole
        const int fromC = std::max (fromColumn, firstCentreFrom (windowX - halfWidth));
        const int toC = std::min (toColumn, firstCentreFrom (windowX + halfWidth));
        if (fromC >= toC)
            continue;

        const float y1 = (a[1] + 1.0f) * halfH, y2 = (b[1] + 1.0f) * halfH;
        const int fromRow = std::max (0, firstCentreFrom (std::min (y1, y2) - 0.5f));
        const int toRow = std::min (window.height, firstCentreFrom (std::max (y1, y2) + 0.5f));
        if (fromRow >= toRow)
            continue;

        const auto colour = packColour (a + 2);
        if (columns.columnStep == 1)
        {
            // Row-major pixels: each row of the stroke is one contiguous run.
            for (int row = fromRow; row < toRow; ++row)
            {
                auto* p = columns.origin + row * columns.rowStep - fromColumn;
                std::fill (p + fromC, p + toC, colour);
            }
        }
        else
        {
            for (int column = fromC; column < toC; ++column)
            {
                auto* p = columns.origin + (column - fromColumn) * columns.columnStep;
                if (columns.rowStep == 1)
                    std::fill (p + fromRow, p + toRow, colour); // a column is contiguous
                else
                    for (int row = fromRow; row < toRow; ++row)
                        p[row * columns.rowStep] = colour;
            }
        }
    }
}
} // namespace StrokeRaster
