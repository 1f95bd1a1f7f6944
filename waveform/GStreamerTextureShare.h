#pragma once

#include "waveform/TextureShare.h"

#include <functional>
#include <memory>

/** Publishes compositor frames on Linux through GStreamer: each frame texture is read back into
    one of two pixel-pack buffers, the buffer filled one frame earlier is mapped (so the render
    thread never waits for the GPU), flipped upright and pushed into
        appsrc ! shmsink socket-path=<socketPathFor (serverName)>
    Any GStreamer application on the machine reads the frames with shmsrc and the caps of
    `capsFor`. The pipeline never blocks the render thread: the appsrc queue drops the oldest
    frame when full and frames come from a small pool (none free: the frame is dropped).

    Readers: while none is connected, frames are neither drawn nor read back, and what was read
    before is forgotten, so a reader that connects gets the picture of that moment, never one
    from before. While the picture does not change (`publishUnchanged`), a small thread of the
    publisher sends the last frame again every 100 ms, and at once to a reader that connects,
    so readers keep receiving frames without the compositor drawing any.

    While the pipeline cannot start (a GStreamer plugin missing, no private folder for the
    socket) it is tried again once a second, and no frame is wanted in between.

    Created, used and deleted on one thread: the publishing thread for frames painted on the
    CPU (beginPixels, endPixels, publishPixels, wantsFrame and publishUnchanged need no GL when
    no texture was ever published), or the compositor's GL render thread with its context
    active for textures (publish reads them back, and publishUnchanged then uses GL too). */
class GStreamerTextureShare : public TextureShare
{
public:
    /** The millisecond clock of the start back-off; replaceable for tests. */
    using Clock = std::function<juce::uint32()>;

    GStreamerTextureShare (const juce::String& serverName, int frameWidth, int frameHeight);
    ~GStreamerTextureShare() override;

    bool providesTarget() const override { return false; }
    /** Starts the pipeline when it is not running (at most once a second after a failure);
        true while at least one reader is connected. */
    bool wantsFrame() override;
    void publish (GLuint texture, int width, int height) override;
    bool takesPixels() const override { return true; }
    void publishPixels (const uint32_t* topRowFirst, int width, int height) override;
    /** Lends memory of shmsink's own shared-memory area when it offers it (its allocation
        query), so the frame painted there reaches readers without any copy; else a pooled
        buffer that shmsink copies. */
    uint32_t* beginPixels (int width, int height) override;
    void endPixels() override;
    /** Frames handed over in shmsink's own memory, and those it had to copy (for tests and
        measurements). */
    int framesLent() const;
    int framesCopied() const;
    bool publishUnchanged() override;

    /** The socket of `serverName`: its letters and digits in lower case, other runs of
        characters as "-", plus ".shm", in the folder privateSocketFolder gives for
        $XDG_RUNTIME_DIR and /tmp; a default-constructed File when there is no such folder.
        "Zorvane Viewer Lite" -> "/run/user/1000/zorvane-viewer-lite.shm", or without a runtime
        folder "/tmp/zorvane-viewer-1000/zorvane-viewer-lite.shm". */
    static juce::File socketPathFor (const juce::String& serverName);

    /** The caps of the published frames, e.g.
        "video/x-raw,format=RGBA,width=1920,height=1080,framerate=60/1". */
    static juce::String capsFor (int width, int height);

    /** Every how many milliseconds an unchanged frame is sent again while readers are there. */
    static constexpr int repeatIntervalMs = 100;
    /** How long after a failed start the next start is tried. */
    static constexpr juce::uint32 retryAfterMs = 1000;

    void setClock (Clock newClock) { clock = std::move (newClock); }
    /** Pipeline starts that failed so far (for tests). */
    int failedStarts() const { return failures; }

private:
    struct Pipeline;
    struct ReadBack;

    bool startPipeline (int width, int height);

    juce::String serverName;
    int frameWidth, frameHeight;
    std::unique_ptr<Pipeline> pipeline;
    std::unique_ptr<ReadBack> readBack;
    Clock clock;
    juce::uint32 lastFailureMs = 0;
    int failures = 0, failedInARow = 0;

    JUCE_DECLARE_NON_COPYABLE (GStreamerTextureShare)
};
