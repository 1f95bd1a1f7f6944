#include "WaveformCompositor.h"

#include "waveform/GStreamerTextureShare.h"
#include "waveform/SyphonTextureShare.h"
#include "waveform/WaveformGeometry.h"
#include "waveform/WaveformRenderer.h"
#include "waveform/WaveformScroll.h"
#include "waveform/WaveformShaders.h"

#include <utility>

using namespace juce::gl;

namespace
{
constexpr int repaintIntervalMs = 1000 / WaveformCompositor::maxFramesPerSecond + 1;

std::unique_ptr<TextureShare> createPublisher (const juce::String& serverName)
{
#if ZV_HAS_SYPHON
    return std::make_unique<SyphonTextureShare> (serverName);
#else
    return std::make_unique<GStreamerTextureShare> (serverName, WaveformCompositor::frameWidth,
                                                    WaveformCompositor::frameHeight);
#endif
}
} // namespace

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
    openGLContext.attachTo (*this);

    startTimer (repaintIntervalMs);
}

WaveformCompositor::~WaveformCompositor()
{
    stopTimer();
    shutdownOpenGL(); // no render after this; shutdown() released the GL objects and publisher
}

void WaveformCompositor::resized()
{
    patchWidth.store (getWidth());
    patchHeight.store (getHeight());
}

void WaveformCompositor::timerCallback()
{
    openGLContext.triggerRepaint();
}

juce::Rectangle<int> WaveformCompositor::stripOf (int index)
{
    const int y = frameHeight - stripGap - (index + 1) * stripHeight - index * stripGap;
    return { 0, y, frameWidth, stripHeight };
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

//==============================================================================
void WaveformCompositor::initialise()
{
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
    }

    releaseFrameTarget();
    shader.reset();
    publisher.reset();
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
    renderedFrames.fetch_add (1, std::memory_order_relaxed);

    if (shader == nullptr)
        return;

    // The geometry to upload is taken under the lock and uploaded outside it, so the tick never
    // waits for a copy of a long track.
    std::array<SharedWaveformGeometry, 4> uploads;
    {
        const std::lock_guard<std::mutex> lock (slotLock);
        for (size_t i = 0; i < slots.size(); ++i)
        {
            auto& slot = slots[i];
            if (! slot.dirty.load() || slot.vbo == 0)
                continue;
            uploads[i] = slot.pending;
            slot.dirty.store (false);
        }
    }

    for (size_t i = 0; i < slots.size(); ++i)
    {
        if (uploads[i] == nullptr)
            continue;

        auto& slot = slots[i];
        const auto& vertices = uploads[i]->vertices;
        glBindBuffer (GL_ARRAY_BUFFER, slot.vbo);
        glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr) (vertices.size() * sizeof (float)),
                      vertices.data(), GL_STATIC_DRAW);
        glBindBuffer (GL_ARRAY_BUFFER, 0);
        slot.vertexCount = uploads[i]->getVertexCount();
        slot.drawn = uploads[i];
        slot.drawnPointCount = uploads[i]->pointCount;
        slot.ready.store (slot.vertexCount > 0);
    }

    if (publishEnabled.load())
    {
        if (publisher == nullptr)
            publisher = makePublisher ? makePublisher (serverName) : createPublisher (serverName);

        if (publisher->providesTarget())
        {
            if (publisher->beginFrame (frameWidth, frameHeight))
            {
                drawFrame();
                publisher->endFrame();
                publishedFrames.fetch_add (1, std::memory_order_relaxed);
            }
        }
        else if (publisher->wantsFrame())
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
                glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                        frameTexture, 0);
            }

            glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
            drawFrame();
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
            publisher->publish (frameTexture, frameWidth, frameHeight);
            publishedFrames.fetch_add (1, std::memory_order_relaxed);
        }
    }
    else if (publisher != nullptr)
    {
        publisher.reset(); // stops the server; a later frame with publishing on starts a new one
    }

    glBindFramebuffer (GL_FRAMEBUFFER, 0);
    const auto scale = openGLContext.getRenderingScale();
    glViewport (0, 0, juce::jmax (1, juce::roundToInt (scale * patchWidth.load())),
                juce::jmax (1, juce::roundToInt (scale * patchHeight.load())));
    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);
}

void WaveformCompositor::drawFrame()
{
    glViewport (0, 0, frameWidth, frameHeight);
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    for (int i = 0; i < (int) slots.size(); ++i)
        drawDeck (slots[(size_t) i], stripOf (i));
}

void WaveformCompositor::drawDeck (DeckSlot& slot, juce::Rectangle<int> strip)
{
    glViewport (strip.getX(), strip.getY(), strip.getWidth(), strip.getHeight());
    shader->use();

    const bool drawable = slot.ready.load() && slot.vertexCount > 0 && slot.drawnPointCount >= 2
                          && slot.drawn != nullptr;
    const auto offset = WaveformScroll::frameOffset (slot.normalizedPosition.load());
    const auto hZoom = baseZoom * zoom.load();

    if (! WaveformRenderer::legacy())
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

    shader->setUniform ("uOffset", offset);
    shader->setUniform ("uHZoom", hZoom);
    glLineWidth (1.0f);

    glBindBuffer (GL_ARRAY_BUFFER, slot.vbo);
    glVertexAttribPointer (WaveformShaders::positionAttribute, 2, GL_FLOAT, GL_FALSE,
                           WaveformGeometry::bytesPerVertex, nullptr);
    glVertexAttribPointer (WaveformShaders::colourAttribute, 4, GL_FLOAT, GL_FALSE,
                           WaveformGeometry::bytesPerVertex,
                           reinterpret_cast<const void*> (2 * sizeof (float)));
    glEnableVertexAttribArray (WaveformShaders::positionAttribute);
    glEnableVertexAttribArray (WaveformShaders::colourAttribute);

    const auto range =
        WaveformScroll::visibleVertices (slot.drawnPointCount, slot.vertexCount, offset, hZoom);
    if (range.count > 0)
        glDrawArrays (GL_LINES, range.first, range.count);

    glBindBuffer (GL_ARRAY_BUFFER, 0);
}
