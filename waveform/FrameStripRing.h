#pragma once

#include "waveform/ScrollRing.h"
#include "waveform/StrokeRaster.h"
#include "waveform/WaveformGeometryLoader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/** One deck's strip of the published frame, kept as a ring of columns (ScrollRing) row by row,
    bottom row first, transparent where nothing is drawn: a frame paints only the columns that
    scrolled into view and the few at the strip's edges, and the strip reaches the frame in one
    copy that undoes the ring's wrap. Pure computation: any one thread (the compositor's). */
class FrameStripRing
{
public:
    /** Brings the strip up to `window` showing `geometry` (none: transparent). True when a pixel
        of the strip changed since the last call. `repaintAll`: a strip that changed is painted
        whole (the benchmark's reference). */
    bool update (const SharedWaveformGeometry& geometry, const StrokeRaster::Window& window,
                 float lineWidth, bool repaintAll = false);

    /** Writes the strip as the window shows it: its row r (counted up from the bottom) to
        `bottomRow + r * rowStep`, `width` pixels each. */
    void copyTo (uint32_t* bottomRow, std::ptrdiff_t rowStep) const;

    /** Columns painted so far (for tests and measurements). */
    int64_t getPaintedColumns() const { return paintedColumns; }

private:
    void paintSpan (const WaveformGeometry& geometry, const StrokeRaster::Window& window,
                    float lineWidth, ScrollRing::Span span);

    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // row-major, bottom row first, `width` slots per row
    bool valid = false;
    SharedWaveformGeometry paintedGeometry;
    StrokeRaster::Window painted;
    float paintedLineWidth = 0.0f;
    int64_t paintedColumns = 0;
};
