#pragma once

#include "waveform/StrokeImage.h"
#include "waveform/StrokeRaster.h"

#include <juce_opengl/juce_opengl.h>

#include <memory>

/** What a view shows over its picture while its deck's feed is silent: the picture at half
    brightness and "No signal" in the middle.

    The words are an image made once on the message thread (fonts are the message thread's) and
    handed to the render thread, which keeps it as a texture and draws it over the dimmed
    picture. Drawing costs one blended quad and one small texture per frame. */
class NoSignalOverlay
{
public:
    static constexpr const char* text = "No signal";
    static constexpr juce::uint32 textColour = 0xffe65a5a; // the header line's "trouble" colour
    static constexpr float textHeight = 22.0f;

    using Label = std::shared_ptr<const StrokeRaster::Target>;

    /** [message thread] The words rendered at `scale` device pixels per point (an ARGB image,
        transparent around them), as the software renderer draws them. */
    static juce::Image makeWords (float scale);
    /** [message thread] The same words, premultiplied RGBA in StrokeImage's layout. */
    static Label makeLabel (float scale);

    /** [render thread] Context created / closing. */
    void create (juce::OpenGLContext& context);
    void release();

    /** [render thread] Dims what the current viewport (`width` x `height` device pixels) holds
        to half its brightness and draws `label` centred over it. `dimQuad (r, g, b, a)` draws
        a quad over the whole viewport in that colour (straight alpha). */
    template<typename DimQuad>
    void draw (const Label& label, int width, int height, DimQuad&& dimQuad)
    {
        beginBlending (width, height);
        dimQuad (0.0f, 0.0f, 0.0f, 0.5f);
        drawLabel (label, width, height); // and ends the blending
    }

private:
    void beginBlending (int width, int height);
    void drawLabel (const Label& label, int width, int height);

    StrokeImage image;
    const StrokeRaster::Target* uploaded = nullptr; // the label the texture holds
    Label held;                                     // keeps `uploaded` alive
};
