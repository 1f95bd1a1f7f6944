#pragma once

#include "feed/DeckMotion.h"
#include "feed/WaveformId.h"
#include "waveform/DrawingPath.h"
#include "waveform/DrawnPositionSource.h"
#include "waveform/FramePainter.h"
#include "waveform/FramePublishingThread.h"
#include "waveform/StrokeImage.h"
#include "waveform/TextureShare.h"
#include "waveform/WaveformGeometryLoader.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** The published frame of all four decks (1920 x 1080, transparent background, no centre line,
    no playhead), handed to a TextureShare publisher while `publishEnabled` is set.

    Where the platform's publisher takes pixels (Linux: GStreamer shared memory), the frame is
    painted on the CPU (FramePainter) and published by a FramePublishingThread at 60 frames a
    second while a reader is connected: no GL render call, and no wait for the on-screen views.
    Where frame sharing needs a GL texture (Syphon, Spout), and for the older line renderer, the
    frame is drawn in this component's GL context, which sits on screen as a 2 x 2 patch so that
    it runs: a frame only when its picture changes (a deck's position or track, the zoom, the
    renderer), and in between, every 100 ms, the publisher is asked to keep its last frame
    flowing to its readers, and a frame is drawn after all when it holds none. Without a usable
    GL context (DrawingPath) the frame is painted and published by the thread whatever the
    renderer, and the patch is painted black in software.

    Threads: `updateDeck`, the setters and the timer run on the message thread; `initialise`,
    `render` and `shutdown` on the GL render thread; the publishing thread reads the decks. New
    geometry crosses over under `slotLock`, which is held only to swap it in (message thread) and
    to take it (render and publishing threads), never while drawing or publishing. Positions,
    zoom and the publishing switch are atomics. */
class WaveformCompositor : public juce::OpenGLAppComponent, private juce::Timer
{
public:
    struct DeckSlot
    {
        // Render thread only.
        GLuint vbo = 0;
        SharedWaveformGeometry drawn;               // the geometry this slot draws
        const WaveformGeometry* inBuffer = nullptr; // what vbo holds (the line renderer's)
        StrokeRaster::Target raster;
        StrokeImage image;
        int vertexCount = 0;
        int drawnPointCount = 0;

        // Set by the render thread; read without the lock by the tick, where a stale value
        // only means one reload more or one later.
        std::atomic<bool> ready { false };

        // Hand-over, guarded by slotLock (`dirty` is also read without it by the tick).
        SharedWaveformGeometry pending; // kept after upload for a new context
        int pendingPointCount = 0;
        std::atomic<bool> dirty { false };

        std::atomic<double> normalizedPosition { 0.0 };
        DrawnPositionSource drawnPosition;

        // Message thread only (written under slotLock with the geometry it names).
        juce::String waveformId;
    };

    static constexpr int frameWidth = FramePainter::frameWidth;
    static constexpr int frameHeight = FramePainter::frameHeight;
    static constexpr int stripHeight = FramePainter::stripHeight;
    static constexpr int stripGap = FramePainter::stripGap;
    static constexpr float baseZoom = FramePainter::baseZoom;
    static constexpr int maxFramesPerSecond = 60;

    /** `serverName` names the published frames ("Zorvane Viewer Lite" in the program); `loader`
        builds the geometry, shared with the on-screen views (without one the compositor makes
        its own). */
    explicit WaveformCompositor (const juce::String& serverName = "Zorvane Viewer Lite",
                                 std::shared_ptr<WaveformGeometryLoader> loader = nullptr);
    ~WaveformCompositor() override;

    /** [message thread] The tick's hand-over for slot `index` (0-3): stores the play position
        and, when the deck's identifier differs from the slot's or the slot holds nothing, asks the
        loader for the geometry (either cache name) and, once it is built, swaps it in. Until then
        (or while the file is missing) nothing changes, so a deck keeps showing its previous
        waveform until the new one is ready. Never waits for the disk. */
    void updateDeck (int index, const WaveformIds& ids, double normalizedPosition);

    /** [message thread] Deck `index`'s motion: the strip is drawn where the motion puts the
        deck at the moment of drawing (the same position as the deck's view). */
    void setMotion (int index, const feed::MotionSnapshot& motion);

    /** The strip of slot `index` in the frame, GL convention (y up from the bottom edge):
        deck 1 on top at y 816, deck 4 at the bottom at y 24. */
    static juce::Rectangle<int> stripOf (int index) { return FramePainter::stripOf (index); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void initialise() override;
    void shutdown() override;
    void render() override;

    /** Frame publishing on/off (the settings' frame-publishing switch). */
    std::atomic<bool> publishEnabled { true };
    /** User zoom factor, the same as the on-screen views'. */
    std::atomic<float> zoom { 1.0f };

    const juce::String& getServerName() const { return serverName; }

    /** Makes the publisher when publishing starts; the platform's own when empty. Set before the
        first timer tick (tests hand in a publisher that keeps the frames). Called on the
        publishing thread for the painted frame, on the GL render thread for the line renderer:
        a publisher made for the painted frame must take pixels and need no GL. */
    std::function<std::unique_ptr<TextureShare> (const juce::String& serverName)> makePublisher;

    // For tests and measurements.
    const DeckSlot& getSlot (int index) const { return slots[(size_t) index]; }
    /** Frames whose picture was drawn (in GL or painted), and frames handed to the publisher
        (the publisher's own repeats of an unchanged frame are not counted). */
    juce::uint32 getRenderedFrames() const
    {
        return renderedFrames.load() + pixelThread->paintedFrames.load();
    }
    juce::uint32 getPublishedFrames() const
    {
        return publishedFrames.load() + pixelThread->paintedFrames.load();
    }
    /** Passes of the publishing thread and of the GL context, whether or not a frame was drawn. */
    juce::uint32 getRenderPasses() const
    {
        return renderPasses.load() + pixelThread->passes.load();
    }
    /** CPU time of those passes so far (each thread's own clock), nanoseconds. */
    juce::int64 getRenderCpuNanos() const
    {
        return renderCpuNanos.load() + pixelThread->cpuNanos.load();
    }
    /** Whether the frame is painted on the CPU and published by the publishing thread now (the
        platform's publisher takes pixels and the line renderer is off). */
    static bool publishesFromThread();
    /** Whether this compositor has no usable GL context (and so publishes from the thread). */
    bool drawsInSoftware() const { return drawingPath.isSoftware(); }

    /** Every how many timer ticks an unchanged picture gets a pass (about 100 ms); while
        nobody takes frames the timer itself runs that much slower. */
    static constexpr int quietTicksPerPass = 6;

private:
    /** Everything the frame's pixels depend on, as the message thread sees it. */
    struct FrameKey
    {
        std::array<const WaveformGeometry*, 4> geometry {};
        std::array<int64_t, 4> scroll {}; // whole frame pixels; 0 for a slot without geometry
        float zoom = 0.0f;
        bool publishing = false, legacy = false;

        bool operator== (const FrameKey& o) const
        {
            return geometry == o.geometry && scroll == o.scroll && zoom == o.zoom
                   && publishing == o.publishing && legacy == o.legacy;
        }
    };

    void timerCallback() override;
    FrameKey frameKeyNow() const;
    void takeNewGeometry();
    void publishFrame (bool changed, bool legacy);
    /** [publishing thread] The decks as they are to be shown now. */
    void decksNow (std::array<FramePainter::Deck, 4>& decks, float& zoomNow);
    void drawFrameInGL (bool legacy);
    void drawFrame (bool legacy);
    void drawDeck (DeckSlot& slot, juce::Rectangle<int> strip, bool legacy);
    void releaseFrameTarget();
    double positionNow (const DeckSlot& slot, int64_t nowMicros) const;

    std::array<DeckSlot, 4> slots;
    std::mutex slotLock;
    DrawingPath drawingPath { openGLContext, *this };

    // Render thread only.
    std::unique_ptr<juce::OpenGLShaderProgram> shader;
    GLuint frameBuffer = 0, frameTexture = 0;
    std::unique_ptr<TextureShare> publisher;
    std::atomic<bool> holdsPublisher { false }; // the render thread's publisher exists

    // Message thread only.
    FrameKey lastFrameKey;
    int quietTicks = 0;
    std::atomic<bool> frameChanged { true }; // set by the timer, taken by the next render
    std::atomic<bool> framesWanted { true }; // the last pass had someone to hand a frame to

    const juce::String serverName;
    std::shared_ptr<WaveformGeometryLoader> loader;
    std::atomic<int> patchWidth { 0 }, patchHeight { 0 }; // on-screen size, for the viewport
    std::atomic<juce::uint32> renderedFrames { 0 }, publishedFrames { 0 }, renderPasses { 0 };
    std::atomic<juce::int64> renderCpuNanos { 0 };

    // Last: stopped first, as it reads the slots.
    std::unique_ptr<FramePublishingThread> pixelThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformCompositor)
};
