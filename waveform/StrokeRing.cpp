#include "StrokeRing.h"

#include "waveform/WaveformShaders.h"

#include <algorithm>
#include <cmath>

using namespace juce::gl;

namespace
{
// Each of the ring's two parts is drawn as a quad that copies texels one to one: window columns
// [0, width - first) from ring slots [first, width), the rest from slots [0, first). A plain,
// unscaled texture copy is what a software renderer draws fastest.
const char* const vertexShader = "attribute vec2 position;\n"
                                 "attribute vec2 texel;\n"
                                 "varying vec2 uv;\n"
                                 "void main()\n"
                                 "{\n"
                                 "    uv = texel;\n"
                                 "    gl_Position = vec4 (position, 0.0, 1.0);\n"
                                 "}\n";

const char* const fragmentShader = "uniform sampler2D image;\n"
                                   "varying vec2 uv;\n"
                                   "void main()\n"
                                   "{\n"
                                   "    gl_FragColor = texture2D (image, uv);\n"
                                   "}\n";

constexpr GLuint texelAttribute = 2;

constexpr uint32_t black = 0xff000000u;
// The centre line: red 0.1, green 0.1, blue 0.3 (alpha 0.2), red in the lowest byte.
constexpr uint32_t centreLine = 26u | (26u << 8) | (77u << 16) | (51u << 24);

int firstCentreFrom (float edge)
{
    const float snapped = std::round (edge * 256.0f) / 256.0f;
    return (int) std::ceil (snapped - 0.5f);
}
} // namespace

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
    program = std::make_unique<juce::OpenGLShaderProgram> (context);
    program->addVertexShader (vertexShader);
    program->addFragmentShader (fragmentShader);
    if (const auto id = program->getProgramID(); id != 0)
    {
        context.extensions.glBindAttribLocation (id, WaveformShaders::positionAttribute,
                                                 "position");
        context.extensions.glBindAttribLocation (id, texelAttribute, "texel");
    }
    program->link();
}

void StrokeRing::release()
{
    if (texture != 0)
    {
        glDeleteTextures (1, &texture);
        texture = 0;
    }
    textureColumns = textureRows = 0;
    program.reset();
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
        auto* first = ring.pixels.data() + slot;
        clearColumns (first, run, window.height, window.width);
        StrokeRaster::paintColumns (geometry, window, lineWidth, column, column + run,
                                    { first, run, window.height, 1, window.width });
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
    glTexSubImage2D (GL_TEXTURE_2D, 0, run.firstSlot, 0, run.count, ring.height, GL_RGBA,
                     GL_UNSIGNED_BYTE, ring.pixels.data() + run.firstSlot);
    glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture (GL_TEXTURE_2D, 0);
}

void StrokeRing::draw (const SharedWaveformGeometry& shared, const StrokeRaster::Window& window,
                       float lineWidth)
{
    if (program == nullptr || shared == nullptr || window.width <= 0 || window.height <= 0)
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
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, window.width, window.height, 0, GL_RGBA,
                      GL_UNSIGNED_BYTE, nullptr);
        glBindTexture (GL_TEXTURE_2D, 0);
        valid = false; // a new texture holds nothing yet
    }

    for (const auto run : update (shared, window, lineWidth))
        upload (run);

    // Two quads (a, b): window columns [0, split) show slots [first, width), the rest slots
    // [0, first). Each vertex: x, y in NDC, then s, t.
    const int first = ScrollRing::slotOf (window.scroll, 0, window.width);
    const float w = (float) window.width;
    const float split = -1.0f + 2.0f * (w - (float) first) / w;
    const float from = (float) first / w;
    const GLfloat quads[] = { -1.0f, -1.0f, from, 0.0f, split, -1.0f, 1.0f, 0.0f,
                              -1.0f, 1.0f,  from, 1.0f, split, 1.0f,  1.0f, 1.0f,
                              split, -1.0f, 0.0f, 0.0f, 1.0f,  -1.0f, from, 0.0f,
                              split, 1.0f,  0.0f, 1.0f, 1.0f,  1.0f,  from, 1.0f };

    program->use();
    program->setUniform ("image", 0);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glDisableVertexAttribArray (WaveformShaders::colourAttribute);
    glVertexAttribPointer (WaveformShaders::positionAttribute, 2, GL_FLOAT, GL_FALSE,
                           4 * sizeof (GLfloat), quads);
    glVertexAttribPointer (texelAttribute, 2, GL_FLOAT, GL_FALSE, 4 * sizeof (GLfloat),
                           quads + 2);
    glEnableVertexAttribArray (WaveformShaders::positionAttribute);
    glEnableVertexAttribArray (texelAttribute);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    if (first > 0)
        glDrawArrays (GL_TRIANGLE_STRIP, 4, 4);
    glDisableVertexAttribArray (texelAttribute);
    glDisableVertexAttribArray (WaveformShaders::positionAttribute);
    glEnableVertexAttribArray (WaveformShaders::colourAttribute);
    glBindTexture (GL_TEXTURE_2D, 0);
}
