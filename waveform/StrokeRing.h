#pragma once

#include "waveform/ScrollRing.h"
#include "waveform/StrokeRaster.h"
#include "waveform/WaveformGeometryLoader.h"

#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <vector>

/** A view's strokes kept in a texture used as a ring of columns (ScrollRing): a frame paints and
    uploads only the columns that scrolled into view and the few at the window's edges, and one
    opaque textured quad draws the whole window with a wrap-around offset. A new track, zoom,
    line width, size or context paints everything once.

    The ring's pixels are opaque: black with the centre line, the strokes over it. The quad
    replaces every pixel of the viewport, so nothing drawn before (nor the back buffer's content
    after a swap) ever shows.

    Lives on one GL render thread: create, draw and release with that context active. */
class StrokeRing
{
public:
    /** Builds the program (call when the context is created); everything is painted again. */
    void create (juce::OpenGLContext& context);
    /** Deletes the texture and the program (call when the context closes). */
    void release();
    /** The next frame paints everything (the picture changed in a way scrolling cannot show). */
    void invalidate() { valid = false; }

    /** Brings the ring up to `window` for `geometry` and draws it over the current viewport. */
    void draw (const SharedWaveformGeometry& geometry, const StrokeRaster::Window& window,
               float lineWidth);

    /** The CPU half of `draw`, no GL: paints what `window` needs into the ring's pixels and
        returns the runs of ring slots that changed (at most four). */
    struct Run
    {
        int firstSlot = 0, count = 0;
    };
    std::vector<Run> update (const SharedWaveformGeometry& geometry,
                             const StrokeRaster::Window& window, float lineWidth);
    /** Pixel `row` (counted up from the bottom) of window column `column` as the ring holds it
        now. */
    uint32_t pixel (int column, int row) const
    {
        return ring.pixels[(size_t) row * (size_t) ring.width
                           + (size_t) ScrollRing::slotOf (painted.scroll, column, ring.width)];
    }

    /** Columns painted so far (for tests and measurements). */
    juce::int64 getPaintedColumns() const { return paintedColumns; }

    /** The colour of the pixels without a stroke: opaque black, or the centre line's colour on
        the rows a one-pixel GL line through the middle of a window `height` pixels high lights.
        Clears `count` columns from `first`, one row `rowStep` pixels after the other. */
    static void clearColumns (uint32_t* first, int count, int height, std::ptrdiff_t rowStep);

private:
    void paintSpan (const WaveformGeometry& geometry, const StrokeRaster::Window& window,
                    float lineWidth, ScrollRing::Span span, std::vector<Run>& runs);
    void upload (Run run);

    std::unique_ptr<juce::OpenGLShaderProgram> program;
    GLuint texture = 0;
    int textureColumns = 0, textureRows = 0;

    StrokeRaster::Target ring; // row-major, bottom row first: slot s of row r at [r * width + s]
    bool valid = false;
    SharedWaveformGeometry paintedGeometry; // held, so a new track never takes its address
    StrokeRaster::Window painted;
    float paintedLineWidth = 0.0f;
    juce::int64 paintedColumns = 0;
};
