#include "StrokeRing.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace juce::gl;

namespace
{
constexpr uint32_t black = 0xff000000u;
// The centre line: red 0.1, green 0.1, blue 0.3 (alpha 0.2), red in the lowest byte.
constexpr uint32_t centreLine = 26u | (26u << 8) | (77u << 16) | (51u << 24);

int firstCentreFrom (float edge)
{
    const float snapped = std::round (edge * 256.0f) / 256.0f;
    return (int) std::ceil (snapped - 0.5f);
}

} // namespace

uint32_t StrokeRing::storedFormOf (uint32_t rgba, const SrgbEncoding::Table* encoding)
{
    uint32_t r = rgba & 0xff, g = (rgba >> 8) & 0xff, b = (rgba >> 16) & 0xff;
    if (encoding != nullptr)
    {
        r = (*encoding)[r];
        g = (*encoding)[g];
        b = (*encoding)[b];
    }
    return b | (g << 8) | (r << 16) | (rgba & 0xff000000u);
}

void StrokeRing::setOutputEncoding (const std::optional<SrgbEncoding::Table>& encoding)
{
    if (encoding != srgbOutput)
        valid = false;
    srgbOutput = encoding;
}

void StrokeRing::copyTo (uint32_t* topRow, std::ptrdiff_t rowStep) const
{
    if (ring.width <= 0)
        return;
    const int first = ScrollRing::slotOf (painted.scroll, 0, ring.width);
    const auto tail = (size_t) (ring.width - first), head = (size_t) first;
    for (int row = 0; row < ring.height; ++row)
    {
        const auto* source = ring.pixels.data() + (size_t) row * (size_t) ring.width;
        auto* target = topRow + row * rowStep;
        std::copy_n (source + first, tail, target);
        std::copy_n (source, head, target + tail);
    }
}

void StrokeRing::clearColumns (uint32_t* first, int count, int height, std::ptrdiff_t rowStep)
{
    // A one-pixel line lights the rows whose centres lie within a pixel of it.
    const float middle = (float) height * 0.5f;
    const int from = std::max (0, firstCentreFrom (middle - 1.0f));
    const int to = std::min (height, firstCentreFrom (middle + 1.0f));
    for (int row = 0; row < height; ++row)
        std::fill_n (first + row * rowStep, count, row >= from && row < to ? centreLine : black);
}

void StrokeRing::create (juce::OpenGLContext& context)
{
    release();
    // The encoding of the window's framebuffer decides what the copy must bring: with sRGB,
    // colours written by a shader are encoded on the way, so the ring holds them encoded, the
    // way this driver encodes them.
    GLint encoding = GL_LINEAR;
    glGetFramebufferAttachmentParameteriv (GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT,
                                           GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
    while (glGetError() != GL_NO_ERROR)
    {
    }
    if (encoding != GL_SRGB)
        setOutputEncoding (std::nullopt);
    else if (auto measured = SrgbEncoding::measure (context))
        setOutputEncoding (measured);
    else
        setOutputEncoding (SrgbEncoding::exact());
}

void StrokeRing::release()
{
    if (readBuffer != 0)
    {
        glDeleteFramebuffers (1, &readBuffer);
        readBuffer = 0;
    }
    if (texture != 0)
    {
        glDeleteTextures (1, &texture);
        texture = 0;
    }
    textureColumns = textureRows = 0;
    valid = false;
    paintedGeometry.reset();
}

void StrokeRing::paintSpan (const WaveformGeometry& geometry, const StrokeRaster::Window& window,
                            float lineWidth, ScrollRing::Span span, std::vector<Run>& runs)
{
    // A span of window columns lies in the ring in at most two runs of slots.
    int column = span.from;
    while (column < span.to)
    {
        const int slot = ScrollRing::slotOf (window.scroll, column, window.width);
        const int run = std::min (span.to - column, window.width - slot);
        // Rows counted up from the bottom, held top row first.
        const auto up = -(std::ptrdiff_t) window.width;
        auto* bottom = ring.pixels.data() + (size_t) (window.height - 1) * (size_t) window.width
                       + (size_t) slot;
        clearColumns (bottom, run, window.height, up);
        StrokeRaster::paintColumns (geometry, window, lineWidth, column, column + run,
                                    { bottom, run, window.height, 1, up });
        for (int row = 0; row < window.height; ++row)
        {
            auto* p = ring.pixels.data() + (size_t) row * (size_t) window.width + (size_t) slot;
            std::transform (p, p + run, p,
                            [table = srgbOutput ? &*srgbOutput : nullptr] (uint32_t c)
                            { return storedFormOf (c, table); });
        }
        runs.push_back ({ slot, run });
        paintedColumns += run;
        column += run;
    }
}

std::vector<StrokeRing::Run> StrokeRing::update (const SharedWaveformGeometry& shared,
                                                 const StrokeRaster::Window& window,
                                                 float lineWidth)
{
    std::vector<Run> runs;
    if (shared == nullptr || window.width <= 0 || window.height <= 0)
        return runs;
    const auto& geometry = *shared;

    if (ring.width != window.width || ring.height != window.height)
    {
        ring.width = window.width;
        ring.height = window.height;
        ring.pixels.assign ((size_t) window.width * (size_t) window.height, black);
        valid = false;
    }

    const bool sameShape = valid && paintedGeometry == shared && paintedLineWidth == lineWidth
                           && painted.pixelsPerUnit == window.pixelsPerUnit;
    if (! sameShape)
    {
        paintSpan (geometry, window, lineWidth, { 0, window.width }, runs);
    }
    else if (painted.scroll != window.scroll)
    {
        const auto plan = ScrollRing::columnsToPaint (painted.scroll, window.scroll, window.width,
                                                      ScrollRing::edgeColumns (lineWidth));
        paintSpan (geometry, window, lineWidth, plan.left, runs);
        if (! plan.all)
            paintSpan (geometry, window, lineWidth, plan.right, runs);
    }
    valid = true;
    paintedGeometry = shared;
    painted = window;
    paintedLineWidth = lineWidth;
    return runs;
}

void StrokeRing::upload (Run run)
{
    glBindTexture (GL_TEXTURE_2D, texture);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei (GL_UNPACK_ROW_LENGTH, ring.width);
    glTexSubImage2D (GL_TEXTURE_2D, 0, run.firstSlot, 0, run.count, ring.height, GL_BGRA,
                     GL_UNSIGNED_BYTE, ring.pixels.data() + run.firstSlot);
    glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture (GL_TEXTURE_2D, 0);
}

void StrokeRing::draw (const SharedWaveformGeometry& shared, const StrokeRaster::Window& window,
                       float lineWidth)
{
    if (shared == nullptr || window.width <= 0 || window.height <= 0)
        return;

    if (texture == 0)
        glGenTextures (1, &texture);
    if (textureColumns != window.width || textureRows != window.height)
    {
        textureColumns = window.width;
        textureRows = window.height;
        glBindTexture (GL_TEXTURE_2D, texture);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // Unsized, with BGRA pixels: the driver keeps the texture in the window's own layout.
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA, window.width, window.height, 0, GL_BGRA,
                      GL_UNSIGNED_BYTE, nullptr);
        glBindTexture (GL_TEXTURE_2D, 0);
        valid = false; // a new texture holds nothing yet

        if (readBuffer == 0)
            glGenFramebuffers (1, &readBuffer);
        GLint previous = 0;
        glGetIntegerv (GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer (GL_READ_FRAMEBUFFER, readBuffer);
        glFramebufferTexture2D (GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture,
                                0);
        glBindFramebuffer (GL_READ_FRAMEBUFFER, (GLuint) previous);
    }

    for (const auto run : update (shared, window, lineWidth))
        upload (run);

    // Window columns [0, split) show slots [first, width), the rest slots [0, first). Source
    // rows are given top to bottom (the ring's top row first in memory is its GL row 0): that
    // flip and the window's own cancel, and the driver copies rows as they lie.
    const int first = ScrollRing::slotOf (window.scroll, 0, window.width);
    const int split = window.width - first;
    const int h = window.height;

    GLint previous = 0;
    glGetIntegerv (GL_READ_FRAMEBUFFER_BINDING, &previous);
    const bool srgbWrites = glIsEnabled (GL_FRAMEBUFFER_SRGB) != GL_FALSE;
    if (srgbWrites)
        glDisable (GL_FRAMEBUFFER_SRGB); // the ring holds the encoded colours already
    glBindFramebuffer (GL_READ_FRAMEBUFFER, readBuffer);
    glBlitFramebuffer (first, h, window.width, 0, 0, 0, split, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (first > 0)
        glBlitFramebuffer (0, h, first, 0, split, 0, window.width, h, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, (GLuint) previous);
    if (srgbWrites)
        glEnable (GL_FRAMEBUFFER_SRGB);
}
