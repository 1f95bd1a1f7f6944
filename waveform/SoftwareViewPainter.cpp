#include "SoftwareViewPainter.h"

#include <cmath>

void SoftwareViewPainter::paint (juce::Graphics& g, const StrokeRing* ring, int surfaceWidth,
                                 int surfaceHeight, bool dimmed, const juce::Image& words)
{
    const juce::Graphics::ScopedSaveState state (g);
    // Device pixels from here on: the ring holds one pixel per device pixel, drawn unscaled.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale != 1.0f)
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));

    const juce::Rectangle<int> surface (surfaceWidth, surfaceHeight);
    g.setColour (juce::Colours::black);
    g.fillRect (surface);

    if (ring != nullptr && surfaceWidth > 0 && surfaceHeight > 0)
    {
        if (frame.getWidth() != surfaceWidth || frame.getHeight() != surfaceHeight)
            frame = juce::Image (juce::Image::ARGB, surfaceWidth, surfaceHeight, false,
                                 juce::SoftwareImageType());
        {
            const juce::Image::BitmapData bits (frame, juce::Image::BitmapData::writeOnly);
            ring->copyTo (reinterpret_cast<uint32_t*> (bits.getLinePointer (0)),
                          bits.lineStride / (int) sizeof (uint32_t));
        }
        g.drawImageAt (frame, 0, 0);

        // Every pixel the GL line touches, at full strength (the GL path draws it unblended).
        const float centre = (float) surfaceWidth * 0.5f;
        const int left = (int) std::floor (centre - playheadWidth * 0.5f);
        const int right = (int) std::ceil (centre + playheadWidth * 0.5f);
        g.setColour (juce::Colours::white);
        g.fillRect (left, 0, right - left, surfaceHeight);
    }

    if (dimmed)
    {
        // Halved in the stored values, as the GL overlay blends them.
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRect (surface);
        // Where the GL overlay puts the words: its margins counted from the bottom edge.
        const int left = (surfaceWidth - words.getWidth()) / 2;
        const int top = surfaceHeight - words.getHeight() - (surfaceHeight - words.getHeight()) / 2;
        g.setOpacity (1.0f); // an image is drawn at the current colour's opacity
        g.drawImageAt (words, left, top);
    }
}
