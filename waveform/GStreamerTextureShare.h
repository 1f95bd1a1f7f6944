#pragma once

#include "waveform/TextureShare.h"

#include <memory>

/** Publishes compositor frames on Linux through GStreamer: each frame texture is read back into
    one of two pixel-pack buffers, the buffer filled one frame earlier is mapped (so the render
    thread never waits for the GPU), flipped upright and pushed into
        appsrc ! shmsink socket-path=<socketPathFor (serverName)>
    Any GStreamer application on the machine reads the frames with shmsrc and the caps of
    `capsFor`. While no reader is connected, frames are neither drawn nor read back. The pipeline
    never blocks the render thread: the appsrc queue drops the oldest
    frame when full and frames come from a small pool (none free: the frame is dropped).

    Created and deleted on the compositor's GL render thread with its context active. */
class GStreamerTextureShare : public TextureShare
{
public:
    explicit GStreamerTextureShare (const juce::String& serverName);
    ~GStreamerTextureShare() override;

    bool providesTarget() const override { return false; }
    /** True until the pipeline runs, then while at least one reader is connected. */
    bool wantsFrame() const override;
    void publish (GLuint texture, int width, int height) override;

    /** The socket of `serverName`: its letters and digits in lower case, other runs of
        characters as "-", plus ".shm", in $XDG_RUNTIME_DIR (the user's private runtime folder)
        when that is an existing absolute folder, else in /tmp.
        "Zorvane Viewer Lite" -> "/run/user/1000/zorvane-viewer-lite.shm". */
    static juce::File socketPathFor (const juce::String& serverName);

    /** The caps of the published frames, e.g.
        "video/x-raw,format=RGBA,width=1920,height=1080,framerate=60/1". */
    static juce::String capsFor (int width, int height);

private:
    struct Pipeline;
    struct ReadBack;

    juce::String serverName;
    std::unique_ptr<Pipeline> pipeline;
    std::unique_ptr<ReadBack> readBack;
    juce::uint32 lastFailureMs = 0;
    bool everFailed = false;

    JUCE_DECLARE_NON_COPYABLE (GStreamerTextureShare)
};
