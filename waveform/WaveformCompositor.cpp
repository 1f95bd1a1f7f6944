#include "WaveformCompositor.h"

#include "waveform/GStreamerTextureShare.h"
#include "waveform/SyphonTextureShare.h"
#include "waveform/WaveformGeometry.h"
#include "waveform/WaveformScroll.h"
#include "waveform/WaveformShaders.h"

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

WaveformCompositor::WaveformCompositor (const juce::String& name)
    : serverName (name)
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

    WaveformGeometry geometry;
    if (! loadWaveformGeometry (ids, geometry, 0.0f))
        return;

    std::vector<float> old;
    {
        const std::lock_guard<std::mutex> lock (slotLock);
        old.swap (slot.pendingVertices);
        slot.pendingVertices = std::move (geometry.vertices);
        slot.pendingPointCount = geometry.pointCount;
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

        const std::lock_guard<std::mutex> lock (slotLock);
        if (slot.ready.load() || ! slot.pendingVertices.empty())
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

    {
        const std::lock_guard<std::mutex> lock (slotLock);
        for (auto& slot : slots)
        {
            if (! slot.dirty.load() || slot.vbo == 0)
                continue;

            glBindBuffer (GL_ARRAY_BUFFER, slot.vbo);
            glBufferData (GL_ARRAY_BUFFER,
                          (GLsizeiptr) (slot.pendingVertices.size() * sizeof (float)),
                          slot.pendingVertices.data(), GL_STATIC_DRAW);
            glBindBuffer (GL_ARRAY_BUFFER, 0);
            slot.vertexCount =
                (int) (slot.pendingVertices.size() / (size_t) WaveformGeometry::floatsPerVertex);
            slot.drawnPointCount = slot.pendingPointCount;
            slot.ready.store (slot.vertexCount > 0);
            slot.dirty.store (false);
        }
    }

    if (publishEnabled.load())
    {
        if (publisher == nullptr)
            publisher = createPublisher (serverName);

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

    if (! slot.ready.load() || slot.vertexCount <= 0 || slot.drawnPointCount < 2)
        return; // the strip stays transparent

    const auto offset = WaveformScroll::frameOffset (slot.normalizedPosition.load());
    const auto hZoom = baseZoom * zoom.load();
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
