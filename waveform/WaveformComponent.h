#pragma once

#include "feed/DeckMotion.h"
#include "feed/WaveformId.h"
#include "waveform/DrawingPath.h"
#include "waveform/DrawnPositionSource.h"
#include "waveform/NoSignalOverlay.h"
#include "waveform/SoftwareViewPainter.h"
#include "waveform/StrokeImage.h"
#include "waveform/StrokeRing.h"
#include "waveform/WaveformGeometry.h"
#include "waveform/WaveformGeometryLoader.h"
#include "waveform/WaveformScroll.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** The scrolling waveform of one deck: the whole track is laid out once as vertex geometry and
    the play position moves it sideways under a fixed white playhead at the centre.

    A frame is drawn only when something it shows changed (position, zoom, size, track, the
    no-signal state, the renderer) and whenever the window system asks (expose, resize, a new
    context): a paused deck costs almost nothing.

    Where no usable GL context can be had (DrawingPath), the view draws the same ring with
    JUCE's software renderer in `paint`, at the same pace, with the sRGB encoding's exact
    transfer function in place of the driver's.

    Threads: `loadFromFile`, the setters, the timer and `paint` run on the message thread;
    `initialise`, `render` and `shutdown` run on the GL render thread. Geometry is built by a
    WaveformGeometryLoader on its own thread (shared with the compositor, so a track is built
    once); the finished geometry and its flags cross over to the render thread under
    `stateLock`; the play position and zoom are atomics. */
class WaveformComponent : public juce::OpenGLAppComponent, private juce::Timer
{
public:
    /** `loader` builds the geometry; the program shares one between the views and the
        compositor. Without one the view makes its own. */
    explicit WaveformComponent (std::shared_ptr<WaveformGeometryLoader> loader = nullptr);
    ~WaveformComponent() override;

    /** [message thread] Shows the waveform cached under `id`, unless it is already the loaded
        waveform and `force` is false (then nothing at all happens). A different identifier first
        drops the view to unloaded (black); the geometry is built off this thread, and the view
        stays black until a later call finds it built (the update tick calls at every tick), or
        for as long as the file is missing or unreadable. Never waits for the disk. */
    void loadFromFile (const juce::String& id, bool force);
    /** Same, accepting the cache file under either of the deck's names; the loaded identifier
        is the primary one. */
    void loadFromFile (const WaveformIds& ids, bool force);

    /** [message thread] Draws the frame in software once the view has no GL context (while one
        is attached, JUCE does not call it). */
    void paint (juce::Graphics&) override;
    void resized() override;

    /** [render thread] Context created: builds the programs and the vertex buffer; held geometry
        goes into the buffer when the line renderer first draws it, and the ring paints all. */
    void initialise() override;
    /** [render thread] Context closing: releases the program and the buffer; the geometry stays. */
    void shutdown() override;
    void render() override;

    /** Deck play position, 0 = start, 1 = end, as last reported. Written by the update tick,
        read by render; drawn as it is until `setMotion` hands over the deck's motion. */
    std::atomic<double> normalizedPosition { 0.0 };
    /** [message thread] The deck's motion: from then on the view draws the position the motion
        gives at the moment of drawing, so it scrolls at display rate between datagrams. */
    void setMotion (const feed::MotionSnapshot& motion) { drawnPosition.setMotion (motion); }
    /** The feed of this deck is silent: the view is drawn at half brightness with "No signal"
        over it. Written by the update tick, read by render. */
    std::atomic<bool> noSignal { false };
    /** User zoom factor (0.25 to 8), written by the zoom buttons, read by render. */
    std::atomic<float> zoom { 1.0f };
    static constexpr float baseZoom = 50.0f;

    /** Frames the GL context repaints per second at most. Without vsync (virtual displays,
        software rendering) a continuously repainting context would spin a core. */
    static constexpr int maxFramesPerSecond = 60;

    // [message thread] For tests and measurements.
    bool isLoaded() const { return loaded; }
    SharedWaveformGeometry getGeometry();
    const juce::String& getCurrentId() const { return currentId; }
    /** Geometry uploads into the vertex buffer (only the line renderer draws from it). */
    int getUploadCount() const { return uploads.load(); }
    /** CPU time of this view's render calls so far (the render thread's clock), nanoseconds. */
    juce::int64 getRenderCpuNanos() const { return renderCpuNanos.load(); }
    /** Stroke columns the ring painted so far. */
    juce::int64 getPaintedColumns() const { return paintedColumns.load(); }
    juce::uint32 getRenderedFrames() const { return renderedFrames.load(); }
    /** How the ring encodes its colours for the window (none: the window is linear), known
        once the context has started. */
    std::optional<SrgbEncoding::Table> getOutputEncoding();
    /** Whether the view draws with the software renderer now (no usable GL context). */
    bool drawsInSoftware() const { return drawingPath.isSoftware(); }

private:
    /** Everything a frame's pixels depend on, as the message thread sees it. */
    struct FrameKey
    {
        const WaveformGeometry* geometry = nullptr;
        int64_t scroll = 0; // whole device pixels: a smaller move shows nothing new
        float zoom = 0.0f;
        int width = 0, height = 0;
        bool noSignal = false, legacy = false;

        bool operator== (const FrameKey& o) const
        {
            return geometry == o.geometry && scroll == o.scroll && zoom == o.zoom && width == o.width && height == o.height
                   && noSignal == o.noSignal && legacy == o.legacy;
        }
        bool operator!= (const FrameKey& o) const { return ! (*this == o); }
    };

    /** What a frame shows, taken under stateLock. */
    struct Shown
    {
        SharedWaveformGeometry geometry; // null: nothing loaded, black
        int pointCount = 0, vertexCount = 0;
        NoSignalOverlay::Label label; // while dimmed
    };

    void timerCallback() override;
    FrameKey frameKeyNow() const;
    Shown takeShown (bool dimmed);
    StrokeRaster::Window placeWindow (int pointCount, float hZoom, int surfaceWidth,
                                      int surfaceHeight) const;
    void updateNoSignalLabel();
    void drawLine (const GLfloat* positions, float red, float green, float blue, float alpha,
                   float width);
    void fillViewport (float red, float green, float blue, float alpha);
    void drawUnscrolled (GLenum mode, const GLfloat* positions, int count, float red, float green,
                         float blue, float alpha);
    bool show (const WaveformIds& ids);

    // Shared with the render thread: written under stateLock by the message thread; the render
    // thread reads them under it. `loaded` is written only by the
    // message thread, so that thread may read it without the lock.
    std::mutex stateLock;
    WaveformData waveform;
    bool loaded = false;
    SharedWaveformGeometry geometry; // kept after upload so that a new context gets it again
    int vertexCount = 0;

    NoSignalOverlay::Label noSignalLabel; // under stateLock
    std::optional<SrgbEncoding::Table> outputEncoding; // under stateLock, set by initialise

    // Message thread only.
    juce::String currentId;
    std::shared_ptr<WaveformGeometryLoader> loader;
    FrameKey lastFrameKey;
    float labelScale = 0.0f;

    DrawnPositionSource drawnPosition;
    std::atomic<bool> frameWanted { false }; // set by the render thread when a context begins

    DrawingPath drawingPath { openGLContext, *this };

    // Message thread, for the software renderer.
    SoftwareViewPainter softwarePainter;
    juce::Image softwareWords;
    float softwareWordsScale = 0.0f;

    // Render thread only (`ring` also the message thread's once the view draws in software:
    // the context, detached, draws no more).
    std::unique_ptr<juce::OpenGLShaderProgram> shader;
    GLuint vbo = 0;
    const WaveformGeometry* inBuffer = nullptr; // what vbo holds (only the line renderer's)
    SharedWaveformGeometry bufferGeometry;      // keeps that geometry (and its address) alive
    StrokeRing ring;
    StrokeRaster::Target raster; // the whole picture, for the reference that repaints it all
    StrokeImage strokeImage;
    NoSignalOverlay overlay;

    std::atomic<int> viewWidth { 0 }, viewHeight { 0 }; // logical size, for the viewport
    std::atomic<int> uploads { 0 };
    std::atomic<juce::uint32> renderedFrames { 0 };
    std::atomic<juce::int64> paintedColumns { 0 };
    std::atomic<juce::int64> renderCpuNanos { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComponent)
};
