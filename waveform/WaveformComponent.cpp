#include "WaveformComponent.h"

#include "waveform/WaveformCacheFile.h"
#include "waveform/WaveformRenderer.h"
#include "waveform/WaveformScroll.h"
#include "waveform/ScrollRing.h"
#include "waveform/ThreadCpuClock.h"
#include "waveform/WaveformShaders.h"

#include <cstdio>
#include <utility>

using namespace juce::gl;

namespace
{
const GLfloat horizontalVerts[] = { -1.0f, 0.0f, 1.0f, 0.0f }; // the centre line
const GLfloat stripeVerts[] = { 0.0f, -1.0f, 0.0f, 1.0f };     // the playhead

// Frames are requested by the timer instead of a continuously repainting context, which on a
// display without vsync would render as fast as the CPU allows.
constexpr int repaintIntervalMs = 1000 / WaveformComponent::maxFramesPerSecond + 1;
// Without a waveform only the "No signal" words can change: looked at ten times a second.
constexpr int unloadedIntervalMs = 100;
} // namespace

WaveformComponent::WaveformComponent (std::shared_ptr<WaveformGeometryLoader> geometryLoader)
    : loader (geometryLoader != nullptr ? std::move (geometryLoader)
                                        : std::make_shared<WaveformGeometryLoader>())
{
    // The base class attaches a continuously repainting context that also paints the component
    // into a texture each frame. This view draws nothing with the 2D renderer, so it attaches
    // again without either.
    openGLContext.detach();
    // No depth, stencil or multisample buffer: nothing here uses them, and a software
    // renderer copies a texture into a window without them far more cheaply.
    juce::OpenGLPixelFormat format;
    format.depthBufferBits = 0;
    format.stencilBufferBits = 0;
    format.multisamplingLevel = 0;
    openGLContext.setPixelFormat (format);
    openGLContext.setComponentPaintingEnabled (false);
    openGLContext.setContinuousRepainting (false);
    drawingPath.attach();

    startTimer (repaintIntervalMs);
}

WaveformComponent::~WaveformComponent()
{
    stopTimer();
    shutdownOpenGL(); // no render call after this; shutdown() has released the GL objects
}

void WaveformComponent::resized()
{
    viewWidth.store (juce::jmax (0, getWidth()));
    viewHeight.store (juce::jmax (0, getHeight()));
}

void WaveformComponent::timerCallback()
{
    const bool software = drawingPath.softwareNow();
    if (! software)
        updateNoSignalLabel();

    if (const auto interval = loaded ? repaintIntervalMs : unloadedIntervalMs;
        getTimerInterval() != interval)
        startTimer (interval);

    // Resizes and exposes ask the context for a frame by themselves; this asks only when the
    // picture would change.
    const auto key = frameKeyNow();
    if (key == lastFrameKey && ! frameWanted.exchange (false))
        return;

    lastFrameKey = key;
    if (software)
        repaint();
    else
        openGLContext.triggerRepaint();
}

WaveformComponent::FrameKey WaveformComponent::frameKeyNow() const
{
    FrameKey key;
    key.width = viewWidth.load();
    key.height = viewHeight.load();
    key.zoom = zoom.load();
    key.noSignal = noSignal.load();
    key.legacy = WaveformRenderer::legacy();
    if (loaded && geometry != nullptr) // `geometry` is only written by this thread
    {
        key.geometry = geometry.get();
        const auto offset =
            WaveformScroll::viewOffset (geometry->pointCount,
                                        drawnPosition.positionAt (feed::monotonicMicros(),
                                                                  normalizedPosition.load()));
        // The render thread's own scale is its to read; this thread asks the component.
        const auto deviceWidth = juce::roundToInt (
            juce::Component::getApproximateScaleFactorForComponent (this) * (double) key.width);
        key.scroll = ScrollRing::snappedScroll (
            offset, ScrollRing::pixelsPerUnit (baseZoom * key.zoom, deviceWidth));
    }
    return key;
}

void WaveformComponent::updateNoSignalLabel()
{
    if (! noSignal.load())
        return;

    const auto scale = (float) juce::Component::getApproximateScaleFactorForComponent (this);
    if (scale == labelScale)
        return;

    labelScale = scale;
    auto label = NoSignalOverlay::makeLabel (scale);
    const std::lock_guard<std::mutex> lock (stateLock);
    std::swap (noSignalLabel, label);
}

//==============================================================================
void WaveformComponent::loadFromFile (const juce::String& id, bool force)
{
    loadFromFile (WaveformIds { id, id }, force);
}

void WaveformComponent::loadFromFile (const WaveformIds& ids, bool force)
{
    if (! force && loaded && currentId == ids.primary)
        return;

    show (ids);
}

bool WaveformComponent::show (const WaveformIds& ids)
{
    if (loaded)
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        loaded = false;
    }

    auto built = loader->request (ids);
    if (built == nullptr)
        return false; // not built yet, or no readable file: black until a later call finds it

    SharedWaveformGeometry old;
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        waveform.pointCount = built->pointCount;
        vertexCount = built->getVertexCount();
        old = std::exchange (geometry, std::move (built));
        loaded = true;
    }
    // `old` lets go of the previous track here, outside the lock.

    currentId = ids.primary;
    repaint();
    openGLContext.triggerRepaint();
    startTimer (repaintIntervalMs);
    return true;
}

std::optional<SrgbEncoding::Table> WaveformComponent::getOutputEncoding()
{
    const std::lock_guard<std::mutex> lock (stateLock);
    return outputEncoding;
}

SharedWaveformGeometry WaveformComponent::getGeometry()
{
    const std::lock_guard<std::mutex> lock (stateLock);
    return geometry;
}

//==============================================================================
void WaveformComponent::initialise()
{
    // A context that cannot copy the ring gets nothing made: render finds no shader and draws
    // nothing until the timer has moved the view to the software renderer.
    if (! drawingPath.contextStarted())
        return;

    shader = WaveformShaders::build (openGLContext, true);

    glEnable (GL_MULTISAMPLE);
    glEnable (GL_LINE_SMOOTH);
    glHint (GL_LINE_SMOOTH_HINT, GL_NICEST);

    glGenBuffers (1, &vbo);
    inBuffer = nullptr;
    glEnable (GL_FRAMEBUFFER_SRGB);
    ring.create (openGLContext);
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        outputEncoding = ring.getOutputEncoding();
    }
    strokeImage.create (openGLContext);
    overlay.create (openGLContext);

    frameWanted.store (true); // a new context shows nothing until it draws
}

void WaveformComponent::shutdown()
{
    if (vbo != 0)
    {
        glDeleteBuffers (1, &vbo);
        vbo = 0;
    }
    inBuffer = nullptr;
    bufferGeometry.reset();
    ring.release();
    strokeImage.release();
    overlay.release();
    shader.reset();
}

void WaveformComponent::render()
{
    const ThreadCpuSpan<std::atomic<juce::int64>> cpu (renderCpuNanos);
    if (vbo == 0 || shader == nullptr)
        return;

    renderedFrames.fetch_add (1, std::memory_order_relaxed);

    const auto scale = openGLContext.getRenderingScale();
    const int surfaceWidth = juce::roundToInt (scale * viewWidth.load());
    const int surfaceHeight = juce::roundToInt (scale * viewHeight.load());
    glViewport (0, 0, surfaceWidth, surfaceHeight);

    const bool legacy = WaveformRenderer::legacy();
    const bool dimmed = noSignal.load();
    const auto [drawn, pointCount, count, label] = takeShown (dimmed);

    if (drawn == nullptr)
    {
        glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        if (dimmed) // a silent deck whose waveform is missing still says so
            overlay.draw (label, surfaceWidth, surfaceHeight,
                          [this] (float r, float g, float b, float a)
                          { fillViewport (r, g, b, a); });
        return;
    }

    const auto zoomNow = zoom.load();
    const auto hZoom = baseZoom * zoomNow;
    const auto lineWidth = juce::jmax (1.0f, zoomNow);
    const auto window = placeWindow (pointCount, hZoom, surfaceWidth, surfaceHeight);

    if (legacy)
    {
        // Only this renderer draws from the vertex buffer: the geometry is copied there the
        // first time it draws a track (a long track is tens of megabytes of vertices).
        if (inBuffer != drawn.get())
        {
            glBindBuffer (GL_ARRAY_BUFFER, vbo);
            glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (drawn->vertices.size() * sizeof (float)),
                          drawn->vertices.data(), GL_STATIC_DRAW);
            glBindBuffer (GL_ARRAY_BUFFER, 0);
            inBuffer = drawn.get();
            bufferGeometry = drawn;
            uploads.fetch_add (1);
            std::printf ("Uploaded %zu vertices to VBO\n", (size_t) drawn->getVertexCount());
            std::fflush (stdout);
        }

        glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        drawLine (horizontalVerts, 0.1f, 0.1f, 0.3f, 0.2f, 1.0f); // the centre line

        // Every visible point as an anti-aliased line from the vertex buffer.
        const auto offset = window.offset();
        shader->use();
        shader->setUniform ("uOffset", offset);
        shader->setUniform ("uOffsetLow", window.offsetLow());
        shader->setUniform ("uHZoom", hZoom);
        glLineWidth (lineWidth);
        glBindBuffer (GL_ARRAY_BUFFER, vbo);
        const auto range = WaveformScroll::visibleVertices (pointCount, count, offset, hZoom);
        WaveformShaders::drawGeometryLines (range.first, range.count);
        glBindBuffer (GL_ARRAY_BUFFER, 0);
    }
    else if (WaveformRenderer::repaintAll())
    {
        // The reference: the whole picture painted, uploaded and drawn over the centre line.
        glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
        glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        drawLine (horizontalVerts, 0.1f, 0.1f, 0.3f, 0.2f, 1.0f);
        StrokeRaster::paint (*drawn, window.offset(), hZoom, lineWidth, surfaceWidth,
                             surfaceHeight, raster);
        strokeImage.upload (raster);
        strokeImage.draw (false);
        ring.invalidate();
    }
    else
    {
        // The strokes painted on the CPU into a ring of columns, copied over the whole view
        // (centre line included): a frame paints only the columns that scrolled into view. A
        // software renderer's cost per anti-aliased line, and per pixel shaded, painted and
        // uploaded, is what made the views slow.
        ring.draw (drawn, window, lineWidth);
        paintedColumns.store (ring.getPaintedColumns(), std::memory_order_relaxed);
    }

    drawLine (stripeVerts, 1.0f, 1.0f, 1.0f, 1.0f, 1.5f); // the playhead, over everything
    glLineWidth (1.0f);

    if (dimmed)
        overlay.draw (label, surfaceWidth, surfaceHeight,
                      [this] (float r, float g, float b, float a) { fillViewport (r, g, b, a); });
}

WaveformComponent::Shown WaveformComponent::takeShown (bool dimmed)
{
    Shown shown;
    const std::lock_guard<std::mutex> lock (stateLock);
    if (dimmed)
        shown.label = noSignalLabel;
    if (loaded)
    {
        shown.geometry = geometry;
        shown.pointCount = waveform.pointCount;
        shown.vertexCount = vertexCount;
    }
    return shown;
}

StrokeRaster::Window WaveformComponent::placeWindow (int pointCount, float hZoom, int surfaceWidth,
                                                     int surfaceHeight) const
{
    // Scrolling snaps to whole device pixels, in every renderer.
    return StrokeRaster::Window::place (
        WaveformScroll::viewOffset (pointCount,
                                    drawnPosition.positionAt (feed::monotonicMicros(),
                                                              normalizedPosition.load())),
        hZoom, surfaceWidth, surfaceHeight);
}

void WaveformComponent::paint (juce::Graphics& g)
{
    if (! drawingPath.isSoftware())
        return;

    const ThreadCpuSpan<std::atomic<juce::int64>> cpu (renderCpuNanos);
    renderedFrames.fetch_add (1, std::memory_order_relaxed);

    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int surfaceWidth = juce::roundToInt (scale * (float) getWidth());
    const int surfaceHeight = juce::roundToInt (scale * (float) getHeight());
    const bool dimmed = noSignal.load();
    if (dimmed && scale != softwareWordsScale)
    {
        softwareWords = NoSignalOverlay::makeWords (scale);
        softwareWordsScale = scale;
    }

    const auto shown = takeShown (false);
    if (shown.geometry != nullptr)
    {
        // No driver to measure: the transfer function itself.
        if (ring.getOutputEncoding() != SrgbEncoding::exact())
        {
            ring.setOutputEncoding (SrgbEncoding::exact());
            const std::lock_guard<std::mutex> lock (stateLock);
            outputEncoding = SrgbEncoding::exact();
        }
        const auto zoomNow = zoom.load();
        if (WaveformRenderer::repaintAll())
            ring.invalidate();
        ring.update (shown.geometry,
                     placeWindow (shown.pointCount, baseZoom * zoomNow, surfaceWidth, surfaceHeight),
                     juce::jmax (1.0f, zoomNow));
        paintedColumns.store (ring.getPaintedColumns(), std::memory_order_relaxed);
    }
    softwarePainter.paint (g, shown.geometry != nullptr ? &ring : nullptr, surfaceWidth,
                           surfaceHeight, dimmed, softwareWords);
}

void WaveformComponent::fillViewport (float red, float green, float blue, float alpha)
{
    static const GLfloat quad[] = { -1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f };
    drawUnscrolled (GL_TRIANGLE_STRIP, quad, 4, red, green, blue, alpha);
}

void WaveformComponent::drawLine (const GLfloat* positions, float red, float green, float blue,
                                  float alpha, float width)
{
    glLineWidth (width);
    drawUnscrolled (GL_LINES, positions, 2, red, green, blue, alpha);
}

void WaveformComponent::drawUnscrolled (GLenum mode, const GLfloat* positions, int count, float red,
                                        float green, float blue, float alpha)
{
    // A constant colour for attribute 1, positions from client memory, no scrolling.
    shader->use();
    shader->setUniform ("uOffset", 0.0f);
    shader->setUniform ("uOffsetLow", 0.0f);
    shader->setUniform ("uHZoom", 1.0f);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glDisableVertexAttribArray (WaveformShaders::colourAttribute);
    glVertexAttrib4f (WaveformShaders::colourAttribute, red, green, blue, alpha);
    glVertexAttribPointer (WaveformShaders::positionAttribute, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glEnableVertexAttribArray (WaveformShaders::positionAttribute);
    glDrawArrays (mode, 0, count);
    glDisableVertexAttribArray (WaveformShaders::positionAttribute);
    glEnableVertexAttribArray (WaveformShaders::colourAttribute);
}
