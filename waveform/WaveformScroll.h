#pragma once

#include <algorithm>
#include <cmath>

/** The scrolling arithmetic shared by the on-screen views and the compositor, kept apart from
    the GL code so it can be checked without a context. A waveform of N points spans
    x = -1 ... +1; the shaders draw a vertex at (x - offset) * hZoom. */
namespace WaveformScroll
{
/** The x coordinate of the point under the play position (the view's scroll offset):
    2 * (((N - 1) * position, in double precision, then single) / (N - 1)) - 1. */
inline float viewOffset (int pointCount, double normalizedPosition)
{
    const auto last = (float) (pointCount - 1);
    const auto under = (float) ((double) (pointCount - 1) * normalizedPosition);
    return 2.0f * (under / last) - 1.0f;
}

/** The compositor's scroll offset: 2 * position - 1, the position taken in single precision. */
inline float frameOffset (double normalizedPosition)
{
    return 2.0f * (float) normalizedPosition - 1.0f;
}

/** Whether two scroll offsets draw the same picture. A one-point waveform has no defined
    offset (NaN); it draws the same picture whatever its position. */
inline bool sameOffset (float a, float b)
{
    return a == b || (std::isnan (a) && std::isnan (b));
}

struct VertexRange
{
    int first = 0, count = 0;
};

/** The vertices worth drawing: the points that land on screen (x within +-1 after scrolling and
    stretching) plus a margin wide enough for the thickest line. At zoom 1 a view shows one
    fiftieth of the track, so drawing only this range saves almost all vertex work, which on a
    software renderer is most of a frame. The pixels are the same as drawing every vertex. */
inline VertexRange visibleVertices (int pointCount, int vertexCount, float offset, float hZoom)
{
    if (pointCount < 2 || vertexCount <= 0)
        return {};

    const auto all = VertexRange { 0, vertexCount - (vertexCount % 2) };
    if (! (hZoom > 0.0f) || ! std::isfinite (offset) || ! std::isfinite (hZoom))
        return all;

    constexpr double margin = 1.1; // 10 % of the half-width beyond each edge
    const double halfWidth = margin / (double) hZoom;
    const double pointsPerUnit = (double) (pointCount - 1) / 2.0;
    const double firstPoint =
        std::floor (((double) offset - halfWidth + 1.0) * pointsPerUnit) - 1.0;
    const double lastPoint = std::ceil (((double) offset + halfWidth + 1.0) * pointsPerUnit) + 1.0;

    const double maxPoint = (double) (all.count / 2 - 1);
    const double from = std::clamp (firstPoint, 0.0, maxPoint + 1.0);
    const double to = std::clamp (lastPoint, -1.0, maxPoint);
    if (to < from)
        return {};

    return { 2 * (int) from, 2 * ((int) to - (int) from + 1) };
}
} // namespace WaveformScroll
