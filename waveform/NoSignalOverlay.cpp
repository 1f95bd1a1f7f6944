#include "NoSignalOverlay.h"

using namespace juce::gl;

juce::Image NoSignalOverlay::makeWords (float scale)
{
    const auto font = juce::Font (textHeight * scale, juce::Font::bold);
    const int width = juce::roundToInt (font.getStringWidthFloat (text) + 8.0f * scale);
    const int height = juce::roundToInt (font.getHeight() + 4.0f * scale);

    juce::Image words (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (words);
        g.setColour (juce::Colour (textColour));
        g.setFont (font);
        g.drawText (text, 0, 0, width, height, juce::Justification::centred, false);
    }
    return words;
}

NoSignalOverlay::Label NoSignalOverlay::makeLabel (float scale)
{
    const auto words = makeWords (scale);
    const int width = words.getWidth(), height = words.getHeight();

    auto label = std::make_shared<StrokeRaster::Target>();
    label->width = width;
    label->height = height;
    label->pixels.resize ((size_t) width * (size_t) height);
    const juce::Image::BitmapData bits (words, juce::Image::BitmapData::readOnly);
    for (int x = 0; x < width; ++x)
        for (int row = 0; row < height; ++row)
        {
            const auto p = bits.getPixelColour (x, height - 1 - row); // StrokeImage: bottom first
            const auto premultiplied = p.getPixelARGB();
            label->pixels[(size_t) x * (size_t) height + (size_t) row] =
                (uint32_t) premultiplied.getRed() | ((uint32_t) premultiplied.getGreen() << 8)
                | ((uint32_t) premultiplied.getBlue() << 16)
                | ((uint32_t) premultiplied.getAlpha() << 24);
        }
    return label;
}

void NoSignalOverlay::create (juce::OpenGLContext& context)
{
    image.create (context);
    uploaded = nullptr;
}

void NoSignalOverlay::release()
{
    image.release();
    uploaded = nullptr;
    held.reset();
}

void NoSignalOverlay::beginBlending (int width, int height)
{
    // Blended in the stored (display) values, so that half is half of what the eye is shown.
    glDisable (GL_FRAMEBUFFER_SRGB);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport (0, 0, width, height);
}

void NoSignalOverlay::drawLabel (const Label& label, int width, int height)
{
    if (label != nullptr && label.get() != uploaded)
    {
        image.upload (*label);
        uploaded = label.get();
        held = label;
    }

    if (uploaded != nullptr)
    {
        // Premultiplied pixels over the dimmed picture; the texture's transparent pixels leave
        // it as it is.
        glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glViewport ((width - uploaded->width) / 2, (height - uploaded->height) / 2, uploaded->width,
                    uploaded->height);
        image.draw (true);
    }

    glDisable (GL_BLEND);
    glEnable (GL_FRAMEBUFFER_SRGB);
    glViewport (0, 0, width, height);
}
