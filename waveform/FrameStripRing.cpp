/*
 * Keeps one deck's waveform strip as a ring of pixel columns, so scrolling repaints only the
 * columns that came into view. update compares the window, geometry and line width with what was
 * painted last, then clears everything, repaints everything or repaints the spans ScrollRing
 * plans, and records the window as painted. paintSpan clears and strokes window columns at their
 * ring slots. copyTo unrolls the ring into rows starting at the slot of window column 0, so it
 * shows the window from the latest update.
 */
#include "FrameStripRing.h"

#include <algorithm>
#include <cstring>

void FrameStripRing::paintSpan (const WaveformGeometry& geometry,
                                const StrokeRaster::Window& window, float lineWidth,
                                ScrollRing::Span span)
{
    // A span of window columns lies in the ring in at most two runs of slots.
    int column = span.from;
    while (column < span.to)
    {
        const int slot = ScrollRing::slotOf (window.scroll, column, width);
        // A run stops at the ring's last slot. For example, with width 100, slot 90 and 30 columns
        // left, the run is 10 and the next pass paints the remaining 20.
        const int run = std::min (span.to - column, width - slot);
        // Each row's run is zeroed before stroking, so strokes from the previous contents of these
        // slots do not survive.
        for (int row = 0; row < height; ++row)
            std::fill_n (pixels.data() + (size_t) row * (size_t) width + (size_t) slot, run, 0u);
        StrokeRaster::paintColumns (geometry, window, lineWidth, column, column + run,
                                    { pixels.data() + slot, run, height, 1, width });
        paintedColumns += run;
        column += run;
    }
}

bool FrameStripRing::update (const SharedWaveformGeometry& geometry,
                             const StrokeRaster::Window& window, float lineWidth, bool repaintAll)
{
    if (window.width <= 0 || window.height <= 0)
        return false;

    if (width != window.width || height != window.height)
    {
        width = window.width;
        height = window.height;
        // A new size discards all content, and clearing valid forces the next branch to paint or
        // clear the whole strip.
        pixels.assign ((size_t) width * (size_t) height, 0u);
        valid = false;
    }

    bool changed = false;
    if (geometry == nullptr || geometry->pointCount < 2)
    {
        // Nothing to draw: transparent, whatever the position (a deck playing without a
        // waveform changes no pixel).
        changed = ! valid || paintedGeometry != nullptr;
        if (changed)
            std::fill (pixels.begin(), pixels.end(), 0u);
        paintedGeometry = nullptr;
    }
    else if (! valid || paintedGeometry != geometry || paintedLineWidth != lineWidth
             || painted.pixelsPerUnit != window.pixelsPerUnit
             || (repaintAll && painted.scroll != window.scroll))
    {
        // Anything other than the scroll differing makes earlier columns wrong, so every column is
        // repainted.
        paintSpan (*geometry, window, lineWidth, { 0, width });
        paintedGeometry = geometry;
        changed = true;
    }
    else if (painted.scroll != window.scroll)
    {
        // Only the columns that scrolled in, plus the edge columns for the stroke width, are
        // painted; plan.all means plan.left already covers everything.
        const auto plan = ScrollRing::columnsToPaint (painted.scroll, window.scroll, width,
                                                      ScrollRing::edgeColumns (lineWidth));
        paintSpan (*geometry, window, lineWidth, plan.left);
        if (! plan.all)
            paintSpan (*geometry, window, lineWidth, plan.right);
        changed = true;
    }

    valid = true;
    painted = window;
    paintedLineWidth = lineWidth;
    return changed;
}

void FrameStripRing::copyTo (uint32_t* bottomRow, std::ptrdiff_t rowStep) const
{
    if (width <= 0)
        return;
    // Without geometry every slot is transparent, so no rotation is needed.
    const int first = paintedGeometry != nullptr ? ScrollRing::slotOf (painted.scroll, 0, width)
                                                 : 0;
    const size_t tail = (size_t) (width - first), head = (size_t) first;
    for (int row = 0; row < height; ++row)
    {
        const auto* source = pixels.data() + (size_t) row * (size_t) width;
        auto* target = bottomRow + row * rowStep;
        // For example, with width 100 and first 30, slots 30 to 99 fill targets 0 to 69, then
        // slots 0 to 29 fill targets 70 to 99.
        std::memcpy (target, source + first, tail * sizeof (uint32_t));
        std::memcpy (target + tail, source, head * sizeof (uint32_t));
    }
}
