#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace zvtest
{
/** Colour of `image` at (x, y) as 0xAARRGGBB. */
inline juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

/** Number of pixels inside `area` whose colour passes `predicate`. */
template<typename Predicate>
int countPixels (const juce::Image& image, juce::Rectangle<int> area, Predicate&& predicate)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (image.getPixelAt (x, y)))
                ++count;
    return count;
}

/** Whether two images have the same size and the same colour in every pixel. */
inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** `text` drawn with `font` in white on black, left-aligned and centred vertically in an image
    of `size`, as a label draws it. */
inline juce::Image renderText (const juce::Font& font, const juce::String& text,
                               juce::Point<int> size = { 240, 30 })
{
    juce::Image image (juce::Image::ARGB, size.x, size.y, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, image.getBounds(), juce::Justification::centredLeft, false);
    return image;
}

/** Colours as hex text so that a failed comparison says which colours were involved. */
inline std::string hex (juce::uint32 argb)
{
    return juce::String::toHexString ((juce::int64) argb).paddedLeft ('0', 8).toStdString();
}
} // namespace zvtest
