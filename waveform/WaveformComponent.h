#pragma once

#include "feed/WaveformId.h"
#include "waveform/WaveformGeometry.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** The scrolling waveform of one deck: the whole track is laid out once as vertex geometry and
    the play position moves it sideways under a fixed white playhead at the centre.

    Threads: `loadFromFile`, the setters and the timer run on the message thread; `initialise`,
    `render` and `shutdown` run on the GL render thread. The geometry and its flags cross over
    under `stateLock`; the play position and zoom are atomics. */
class WaveformComponent : public juce::OpenGLAppComponent, private juce::Timer
{
public:
    WaveformComponent();
    ~WaveformComponent() override;

    /** [message thread] Loads the cache file of `id`, unless it is already the loaded waveform
        and `force` is false (then nothing at all happens). A different identifier first drops
        the view to unloaded (black); when the file is missing or unreadable it stays so, and
        the next call tries again. */
    void loadFromFile (const juce::String& id, bool force);
    /** Same, accepting the cache file under either of the deck's names; the loaded identifier
        is the primary one. */
    void loadFromFile (const WaveformIds& ids, bool force);

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** [render thread] Context created: builds the program and the vertex buffer and marks held
        geometry for upload into it. */
    void initialise() override;
    /** [render thread] Context closing: releases the program and the buffer; the geometry stays. */
    void shutdown() override;
    void render() override;

    /** Deck play position, 0 = start, 1 = end. Written by the update tick, read by render. */
    std::atomic<double> normalizedPosition { 0.0 };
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
    const juce::String& getCurrentId() const { return currentId; }
    int getUploadCount() const { return uploads.load(); }
    juce::uint32 getRenderedFrames() const { return renderedFrames.load(); }

private:
    void timerCallback() override;
    bool loadFile (const juce::File& file, const juce::String& id);

    // Shared with the render thread: written under stateLock by the message thread; the render
    // thread reads them (and clears needsUpload) under it. `loaded` is written only by the
    // message thread, so that thread may read it without the lock.
    std::mutex stateLock;
    WaveformData waveform;
    bool loaded = false;
    std::vector<float> vertices; // kept after upload so that a new context gets them again
    int vertexCount = 0;
    bool needsUpload = false;

    juce::String currentId; // message thread only

    // Render thread only.
    std::unique_ptr<juce::OpenGLShaderProgram> shader;
    GLuint vbo = 0;

    std::atomic<int> viewWidth { 0 }, viewHeight { 0 }; // logical size, for the viewport
    std::atomic<int> uploads { 0 };
    std::atomic<juce::uint32> renderedFrames { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComponent)
};
