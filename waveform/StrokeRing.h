#pragma once

#include "waveform/ScrollRing.h"
#include "waveform/SrgbEncoding.h"
#include "waveform/StrokeRaster.h"
#include "waveform/WaveformGeometryLoader.h"

#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <vector>

/** A view's strokes kept in a texture used as a ring of columns (ScrollRing): a frame paints and
    uploads only the columns that scrolled into view and the few at the window's edges, and the
    window is drawn from the ring in at most two plain copies (glBlitFramebuffer, unscaled,
    unfiltered, no conversion). A new track, zoom, line width, size, context or output encoding
    paints everything once.

    What a software renderer (Mesa's llvmpipe) copies with memcpy instead of running a shader
    for every pixel: the ring's texture has the window's pixel layout (B, G, R, A bytes: an
    unsized RGBA texture given BGRA pixels), its rows are held top row first (so that the copy
    into the window, whose rows the driver keeps top row first, needs no flip), and its colours
    are the ones the window stores: when the window's framebuffer encodes sRGB, the colours are
    converted once when their column is painted, and the copy itself converts nothing. The same
    layout is JUCE's own ARGB image layout, so a renderer without GL can draw the ring as an
    image.

    The ring's pixels are opaque: black with the centre line, the strokes over it. The copy
    replaces every pixel of the window, so nothing drawn before (nor the back buffer's content
    after a swap) ever shows.

    Lives on one GL render thread: create, draw and release with that context active; `update`
    and the pixel accessors alone need no GL. */
class StrokeRing
{
public:
    /** Call when the context is created: everything is painted again, in the encoding of the
        framebuffer bound now (sRGB or linear). */
    void create (juce::OpenGLContext& context);
    /** Deletes the texture and its framebuffer (call when the context closes). */
    void release();

    /** How the ring's colours are stored: with a table, each colour channel is encoded through
        it once when it is painted, as a framebuffer with sRGB encoding does on every write;
        without, as painted. Changing it paints everything again. Set by `create` from the
        framebuffer (with the driver's own encoding); tests set it directly. */
    void setOutputEncoding (const std::optional<SrgbEncoding::Table>& encoding);
    const std::optional<SrgbEncoding::Table>& getOutputEncoding() const { return srgbOutput; }
    /** The next frame paints everything (the picture changed in a way scrolling cannot show). */
    void invalidate() { valid = false; }

    /** Brings the ring up to `window` for `geometry` and copies it into the bound draw
        framebuffer's lower left `window.width` x `window.height` pixels. */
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
        now: B, G, R, A from the lowest byte, in the output encoding. */
    uint32_t pixel (int column, int row) const
    {
        return ring.pixels[(size_t) (ring.height - 1 - row) * (size_t) ring.width
                           + (size_t) ScrollRing::slotOf (painted.scroll, column, ring.width)];
    }
    /** The window as the ring shows it now, row `row` from the top: `width` pixels from
        `row * rowStep` on, in the ring's layout (for a renderer that draws the ring as an
        image, and tests). */
    void copyTo (uint32_t* topRow, std::ptrdiff_t rowStep) const;

    /** The stored form of a painted pixel: channels swapped to B, G, R, A and, with an encoding,
        each colour channel encoded through it (alpha unchanged). */
    static uint32_t storedFormOf (uint32_t rgba, const SrgbEncoding::Table* encoding);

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

    GLuint texture = 0, readBuffer = 0;
    int textureColumns = 0, textureRows = 0;
    std::optional<SrgbEncoding::Table> srgbOutput;

    StrokeRaster::Target ring; // row-major, top row first: slot s of row r from the top at
                               // [r * width + s]
    bool valid = false;
    SharedWaveformGeometry paintedGeometry; // held, so a new track never takes its address
    StrokeRaster::Window painted;
    float paintedLineWidth = 0.0f;
    juce::int64 paintedColumns = 0;
};
