#include "WaveformCompositor.h"

#include "waveform/FramePublisher.h"
#include "waveform/WaveformGeometry.h"
#include "waveform/WaveformRenderer.h"
#include "waveform/ScrollRing.h"
#include "waveform/ThreadCpuClock.h"
#include "waveform/WaveformScroll.h"
#include "waveform/WaveformShaders.h"

#include <algorithm>
#include <cstddef>
#include <utility>

using namespace juce::gl;

namespace
{
constexpr int repaintIntervalMs = 1000 / WaveformCompositor::maxFramesPerSecond + 1;

std::unique_ptr<TextureShare> createPublisher (const juce::String& serverName)
{
    return framePublishing::create (serverName, WaveformCompositor::frameWidth,
                                    WaveformCompositor::frameHeight);
}
} // namespace

bool WaveformCompositor::publishesFromThread()
{
#if ZV_HAS_SYPHON
    return false; // Syphon shares a GL texture
#else
    return ! WaveformRenderer::legacy();
#endif
}

WaveformCompositor::WaveformCompositor (const juce::String& name,
                                        std::shared_ptr<WaveformGeometryLoader> geometryLoader)
    : serverName (name)
    , loader (geometryLoader != nullptr ? std::move (geometryLoader)
                                        : std::make_shared<WaveformGeometryLoader>())
{
    // Nothing is painted with the 2D renderer, and frames are paced by the timer: a continuously
    // repainting context without vsync would render (and publish) as fast as the CPU allows.
    openGLContext.detach();
    openGLContext.setComponentPaintingEnabled (false);
    openGLContext.setContinuousRepainting (false);
    drawingPath.attach();

    pixelThread = std::make_unique<FramePublishingThread> (
        [this] { return makePublisher ? makePublisher (serverName) : createPublisher (serverName); },
        [this] (std::array<FramePainter::Deck, 4>& decks, float& zoomNow)
        { decksNow (decks, zoomNow); });

    startTimer (repaintIntervalMs);
}

WaveformCompositor::~WaveformCompositor()
{
    stopTimer();
    pixelThread.reset(); // stops the publishing thread, which reads the slots
    shutdownOpenGL(); // no render after this; shutdown() released the GL objects and publisher
}

void WaveformCompositor::resized()
{
    patchWidth.store (getWidth());
    patchHeight.store (getHeight());
}

void WaveformCompositor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black); // only without GL: the context draws the patch otherwise
}

void WaveformCompositor::timerCallback()
{
    const bool fromThread = drawingPath.softwareNow() || publishesFromThread();
    pixelThread->setActive (fromThread && publishEnabled.load());
    if (fromThread)
    {
        lastFrameKey = {};
        if (holdsPublisher.load())
            openGLContext.triggerRepaint(); // the render thread lets its publisher go
        return;
    }

    // While nobody takes frames, a pass every 100 ms is enough to notice a reader arriving.
    const bool wanted = framesWanted.load();
    if (const auto interval = wanted ? repaintIntervalMs : repaintIntervalMs * quietTicksPerPass;
        getTimerInterval() != interval)
        startTimer (interval);

    const auto key = frameKeyNow();
    if (! (key == lastFrameKey))
    {
        lastFrameKey = key;
        quietTicks = 0;
        frameChanged.store (true);
        openGLContext.triggerRepaint();
    }
    else if (! wanted || ++quietTicks >= quietTicksPerPass)
    {
        quietTicks = 0; // the publisher keeps the last frame flowing, or asks for one
        openGLContext.triggerRepaint();
    }
}

WaveformCompositor::FrameKey WaveformCompositor::frameKeyNow() const
{
    FrameKey key;
    key.publishing = publishEnabled.load();
    if (! key.publishing)
        return key; // nothing to draw: the quiet passes only stop the publisher

    const auto now = feed::monotonicMicros();
    key.zoom = zoom.load();
    const auto pixelsPerUnit = ScrollRing::pixelsPerUnit (baseZoom * key.zoom, frameWidth);
    for (size_t i = 0; i < slots.size(); ++i)
    {
        // `pending` is written only by this thread. A slot without a waveform shows nothing
        // wherever its deck plays, so its position is no part of the picture.
        key.geometry[i] = slots[i].pending.get();
        if (key.geometry[i] != nullptr && key.geometry[i]->pointCount >= 2)
            key.scroll[i] = ScrollRing::snappedScroll (
                WaveformScroll::frameOffset (positionNow (slots[i], now)), pixelsPerUnit);
    }
    key.legacy = WaveformRenderer::legacy();
    return key;
}

double WaveformCompositor::positionNow (const DeckSlot& slot, int64_t nowMicros) const
{
    return slot.drawnPosition.positionAt (nowMicros, slot.normalizedPosition.load());
}

//==============================================================================
void WaveformCompositor::updateDeck (int index, const WaveformIds& ids, double normalizedPosition)
{
    if (index < 0 || index >= (int) slots.size())
        return;

    auto& slot = slots[(size_t) index];
    slot.normalizedPosition.store (normalizedPosition);

    if (ids.primary == slot.waveformId && (slot.ready.load() || slot.dirty.load()))
        return;

    auto built = loader->request (ids);
    if (built == nullptr)
        return;

    SharedWaveformGeometry old;
    {
        const std::lock_guard<std::mutex> lock (slotLock);
        slot.pendingPointCount = built->pointCount;
        old = std::exchange (slot.pending, std::move (built));
        slot.dirty.store (true);
        slot.waveformId = ids.primary;
    }
    // `old` is freed here, outside the lock.
}

void WaveformCompositor::setMotion (int index, const feed::MotionSnapshot& motion)
{
    if (index >= 0 && index < (int) slots.size())
        slots[(size_t) index].drawnPosition.setMotion (motion);
}

void WaveformCompositor::decksNow (std::array<FramePainter::Deck, 4>& decks, float& zoomNow)
{
    {
        const std::lock_guard<std::mutex> lock (slotLock);
        for (size_t i = 0; i < slots.size(); ++i)
        {
            decks[i].geometry = slots[i].pending;
            slots[i].ready.store (slots[i].pending != nullptr
                                  && slots[i].pending->getVertexCount() > 0);
        }
    }
    const auto now = feed::monotonicMicros();
    for (size_t i = 0; i < slots.size(); ++i)
        decks[i].position = positionNow (slots[i], now);
    zoomNow = zoom.load();
}

//==============================================================================
void WaveformCompositor::initialise()
{
    // Without what the frame's GL drawing needs nothing is made, and render draws nothing until
    // the timer has handed the frame to the publishing thread.
    if (! drawingPath.contextStarted())
        return;

    shader = WaveformShaders::build (openGLContext, false);

    glEnable (GL_MULTISAMPLE);
    glEnable (GL_LINE_SMOOTH);
    glHint (GL_LINE_SMOOTH_HINT, GL_NICEST);

    for (auto& slot : slots)
    {
        glGenBuffers (1, &slot.vbo);
        slot.image.create (openGLContext);

        const std::lock_guard<std::mutex> lock (slotLock);
        if (slot.ready.load() || slot.pending != nullptr)
            slot.dirty.store (true); // everything held before goes into the new buffers
    }
    frameChanged.store (true);
}

void WaveformCompositor::shutdown()
{
    for (auto& slot : slots)
    {
        if (slot.vbo != 0)
        {
            glDeleteBuffers (1, &slot.vbo);
            slot.vbo = 0;
        }
        slot.image.release();
        slot.ready.store (false);
        slot.inBuffer = nullptr;
    }

    releaseFrameTarget();
    shader.reset();
    publisher.reset();
    holdsPublisher.store (false);
}

void WaveformCompositor::releaseFrameTarget()
{
    if (frameTexture != 0)
    {
        glDeleteTextures (1, &frameTexture);
        frameTexture = 0;
    }
    if (frameBuffer != 0)
    {
        glDeleteFramebuffers (1, &frameBuffer);
        frameBuffer = 0;
    }
}

void WaveformCompositor::render()
{
    const ThreadCpuSpan<std::atomic<juce::int64>> cpu (renderCpuNanos);
    renderPasses.fetch_add (1, std::memory_order_relaxed);

    if (shader == nullptr)
        return;

    takeNewGeometry();
    const bool changed = frameChanged.exchange (false);
    const bool legacy = WaveformRenderer::legacy();

    if (publishEnabled.load() && ! publishesFromThread())
    {
        // One publisher of a name at a time: the publishing thread lets its own go first.
        if (publisher == nullptr && ! pixelThread->holdsPublisher())
        {
            holdsPublisher.store (true);
            publisher = makePublisher ? makePublisher (serverName) : createPublisher (serverName);
            holdsPublisher.store (publisher != nullptr);
        }
        if (publisher != nullptr)
            publishFrame (changed, legacy);
    }
    else
    {
        framesWanted.store (false);
        publisher.reset(); // stops the server; a later frame with publishing on starts a new one
        holdsPublisher.store (false);
    }

    glBindFramebuffer (GL_FRAMEBUFFER, 0);
    const auto scale = openGLContext.getRenderingScale();
    glViewport (0, 0, juce::jmax (1, juce::roundToInt (scale * patchWidth.load())),
                juce::jmax (1, juce::roundToInt (scale * patchHeight.load())));
    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
}

void WaveformCompositor::takeNewGeometry()
{
    // Taken under the lock, which the tick holds only to swap geometry in; the line renderer
    // copies it into its buffer later, outside the lock.
    const std::lock_guard<std::mutex> lock (slotLock);
    for (auto& slot : slots)
    {
        if (! slot.dirty.load() || slot.vbo == 0)
            continue;
        slot.dirty.store (false);
        slot.drawn = slot.pending;
        slot.vertexCount = slot.drawn != nullptr ? slot.drawn->getVertexCount() : 0;
        slot.drawnPointCount = slot.drawn != nullptr ? slot.drawn->pointCount : 0;
        slot.ready.store (slot.vertexCount > 0);
        frameChanged.store (true);
    }
}

void WaveformCompositor::publishFrame (bool changed, bool legacy)
{
    if (publisher->providesTarget())
    {
        framesWanted.store (true);
        if (! changed && publisher->publishUnchanged())
            return;
        if (publisher->beginFrame (frameWidth, frameHeight))
        {
            drawFrame (legacy);
            publisher->endFrame();
            renderedFrames.fetch_add (1, std::memory_order_relaxed);
            publishedFrames.fetch_add (1, std::memory_order_relaxed);
        }
        return;
    }

    const bool wanted = publisher->wantsFrame();
    framesWanted.store (wanted);
    if (! wanted)
        return; // nobody would see it
    if (! changed && publisher->publishUnchanged())
        return;

    drawFrameInGL (legacy);
    publisher->publish (frameTexture, frameWidth, frameHeight);
    renderedFrames.fetch_add (1, std::memory_order_relaxed);
    publishedFrames.fetch_add (1, std::memory_order_relaxed);
}

void WaveformCompositor::drawFrameInGL (bool legacy)
{
    if (frameTexture == 0)
    {
        glGenTextures (1, &frameTexture);
        glBindTexture (GL_TEXTURE_2D, frameTexture);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, frameWidth, frameHeight, 0, GL_RGBA,
                      GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture (GL_TEXTURE_2D, 0);

        glGenFramebuffers (1, &frameBuffer);
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameTexture,
                                0);
    }

    glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
    drawFrame (legacy);
    glBindFramebuffer (GL_FRAMEBUFFER, 0);
}

void WaveformCompositor::drawFrame (bool legacy)
{
    glViewport (0, 0, frameWidth, frameHeight);
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    for (int i = 0; i < (int) slots.size(); ++i)
        drawDeck (slots[(size_t) i], stripOf (i), legacy);
}

void WaveformCompositor::drawDeck (DeckSlot& slot, juce::Rectangle<int> strip, bool legacy)
{
    glViewport (strip.getX(), strip.getY(), strip.getWidth(), strip.getHeight());
    shader->use();

    const bool drawable = slot.ready.load() && slot.vertexCount > 0 && slot.drawnPointCount >= 2
                          && slot.drawn != nullptr;
    const auto offset = WaveformScroll::frameOffset (positionNow (slot, feed::monotonicMicros()));
    const auto hZoom = baseZoom * zoom.load();

    if (! legacy)
    {
        // The strip painted on the CPU and drawn as one textured quad; it replaces every pixel
        // of the strip, transparent where nothing is drawn.
        static const WaveformGeometry nothing;
        StrokeRaster::paint (drawable ? *slot.drawn : nothing, offset, hZoom, 1.0f,
                             strip.getWidth(), strip.getHeight(), slot.raster);
        slot.image.upload (slot.raster);
        slot.image.draw (true);
        return;
    }

    if (! drawable)
        return; // the strip stays transparent

    glBindBuffer (GL_ARRAY_BUFFER, slot.vbo);
    if (slot.inBuffer != slot.drawn.get())
    {
        // Only the line renderer needs the geometry in a GL buffer, so it is copied there the
        // first time this renderer draws the track.
        const auto& vertices = slot.drawn->vertices;
        glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (vertices.size() * sizeof (float)),
                      vertices.data(), GL_STATIC_DRAW);
        slot.inBuffer = slot.drawn.get();
    }

    // Scrolling snaps to whole pixels, as in the painted frame.
    const auto window =
        StrokeRaster::Window::place (offset, hZoom, strip.getWidth(), strip.getHeight());
    shader->setUniform ("uOffset", window.offset());
    shader->setUniform ("uOffsetLow", window.offsetLow());
    shader->setUniform ("uHZoom", hZoom);
    glLineWidth (1.0f);

    const auto range = WaveformScroll::visibleVertices (slot.drawnPointCount, slot.vertexCount,
                                                        window.offset(), hZoom);
    WaveformShaders::drawGeometryLines (range.first, range.count);

    glBindBuffer (GL_ARRAY_BUFFER, 0);
}
