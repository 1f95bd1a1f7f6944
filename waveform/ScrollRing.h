#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

/** A sideways-scrolling picture kept as a ring of columns: window column c at scroll position s
    lives in ring slot (s + c) mod width, so scrolling by k pixels leaves every column where it
    is and only the k columns that came into view need painting. Pure arithmetic, kept apart from
    the GL code so that it can be checked without a context. */
namespace ScrollRing
{
/** Device pixels per unit of track coordinate (a waveform spans -1 ... +1) for a window `width`
    device pixels wide stretched by `hZoom`. */
inline double pixelsPerUnit (float hZoom, int width)
{
    return (double) hZoom * (double) width * 0.5;
}

/** The scroll position in whole device pixels. Scrolling snaps to it, so that the picture at
    s + k is exactly the picture at s moved by k columns (a ring cannot hold fractions). */
inline int64_t snappedScroll (float offset, double pixelsPerUnit)
{
    const double pixels = (double) offset * pixelsPerUnit;
    if (! std::isfinite (pixels))
        return 0; // a one-point waveform has no offset; it is drawn nowhere anyway
    return (int64_t) std::llround (std::clamp (pixels, -1.0e15, 1.0e15));
}

/** The offset the line shaders are given for a scroll position: the same whole pixels. */
inline float snappedOffset (int64_t scroll, double pixelsPerUnit)
{
    return pixelsPerUnit > 0.0 ? (float) ((double) scroll / pixelsPerUnit) : 0.0f;
}

/** The ring slot that holds window column `column` at scroll position `scroll`. */
inline int slotOf (int64_t scroll, int column, int width)
{
    if (width <= 0)
        return 0;
    const auto slot = (scroll + column) % width;
    return (int) (slot < 0 ? slot + width : slot);
}

/** Columns at each edge of the window that are painted afresh at every frame: a stroke is drawn
    only while its centre lies inside the window, so near an edge a column shows less than the
    same column further in. Half the widest stroke (`lineWidth` / 2 + half a pixel of
    anti-aliasing), rounded up, and one column more. */
inline int edgeColumns (float lineWidth)
{
    return (int) std::ceil (std::max (1.0f, lineWidth) * 0.5f + 0.5f) + 1;
}

struct Span
{
    int from = 0, to = 0; // window columns [from, to)
    bool empty() const { return to <= from; }
    int size() const { return std::max (0, to - from); }
};

/** What a frame paints after the scroll moved from `previous` to `scroll`: the columns that came
    into view, the edge columns of this frame, and those of the last frame that are no longer at
    an edge. `all` when that would be (nearly) the whole window: then everything is painted. */
struct Plan
{
    bool all = false;
    Span left, right;
};

inline Plan columnsToPaint (int64_t previous, int64_t scroll, int width, int edge)
{
    Plan plan;
    if (width <= 0)
        return plan;

    const auto moved = scroll - previous;
    const auto leftWidth = (int64_t) edge + std::max<int64_t> (0, -moved);
    const auto rightWidth = (int64_t) edge + std::max<int64_t> (0, moved);
    if (moved <= -(int64_t) width || moved >= (int64_t) width || leftWidth + rightWidth >= width)
    {
        plan.all = true;
        plan.left = { 0, width };
        return plan;
    }
    plan.left = { 0, (int) leftWidth };
    plan.right = { width - (int) rightWidth, width };
    return plan;
}
} // namespace ScrollRing
