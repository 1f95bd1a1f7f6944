#pragma once

#include <juce_opengl/juce_opengl.h>

#include <cstdint>
#include <vector>

/** Hands each finished compositor frame to a platform's frame-sharing mechanism.

    Every operation runs on the one thread that made the publisher, and it is deleted there too:
    the compositor's GL render thread with its context active for frames drawn in GL (so such a
    publisher may own GL objects), or the publishing thread for frames painted on the CPU, which
    only calls wantsFrame, publishUnchanged and the pixel calls. Two ways to receive a frame:
    - a publisher that `providesTarget()` is asked to `beginFrame` (make its own render target
      current), the compositor draws, then `endFrame` publishes what was drawn;
    - any other publisher is handed the finished frame as a GL texture through `publish`, or,
      when it `takesPixels()` and the frame was painted on the CPU, as pixels in memory. */
class TextureShare
{
public:
    virtual ~TextureShare() = default;

    virtual bool providesTarget() const = 0;

    /** Makes the publisher's target current for a frame of that size; false skips this frame. */
    virtual bool beginFrame (int width, int height)
    {
        juce::ignoreUnused (width, height);
        return false;
    }

    /** Publishes what was drawn since a successful beginFrame. */
    virtual void endFrame() {}

    /** For publishers without a target: whether anyone would receive a frame now. When false
        the compositor neither draws nor hands over the frame (nobody could see it). It may
        start the publisher's own machinery, hence not const. */
    virtual bool wantsFrame() { return true; }

    /** For publishers without a target, instead of drawing and `publish`, on a frame where
        nothing changed since the last frame handed over. True: the publisher keeps its last
        frame flowing to its readers by itself, nothing needs drawing. False: it holds no
        current frame (for example a reader has just connected after a time without any), so
        draw and `publish` this frame after all. */
    virtual bool publishUnchanged() { return false; }

    /** For publishers without a target: whether they also take a frame painted on the CPU
        through `publishPixels`, which saves drawing it in GL and reading it back. */
    virtual bool takesPixels() const { return false; }

    /** Publishes a finished frame held in memory: `width` x `height` RGBA pixels (red in the
        lowest byte), top row first. Only called when `takesPixels()`. */
    virtual void publishPixels (const uint32_t* topRowFirst, int width, int height)
    {
        juce::ignoreUnused (topRowFirst, width, height);
    }

    /** For publishers that take pixels: memory for the next frame, `width` x `height` RGBA
        pixels (red in the lowest byte), top row first, that the caller fills completely and
        then hands over with `endPixels`. A publisher that can lend the memory it sends (shared
        memory its readers map) saves a copy of every frame; by default it is a buffer of its
        own, handed to `publishPixels`. nullptr: no frame now (nobody reads, nothing free). */
    virtual uint32_t* beginPixels (int width, int height)
    {
        if (width <= 0 || height <= 0)
            return nullptr;
        scratch.resize ((size_t) width * (size_t) height);
        scratchWidth = width;
        scratchHeight = height;
        return scratch.data();
    }

    /** Publishes the frame written since a successful `beginPixels`. */
    virtual void endPixels() { publishPixels (scratch.data(), scratchWidth, scratchHeight); }

    /** Publishes a finished frame held in `texture` (RGBA, GL orientation: bottom row first). */
    virtual void publish (GLuint texture, int width, int height)
    {
        juce::ignoreUnused (texture, width, height);
    }

private:
    std::vector<uint32_t> scratch;
    int scratchWidth = 0, scratchHeight = 0;
};
