#include "BeatCounterComponent.h"

void BeatCounterComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::transparentBlack);

    // Boxes of a seventh of the width, spaced by 1.6 box widths: four boxes span 5.8 sevenths.
    const int boxWidth = getWidth() / 7;
    const int step = boxWidth + (int) (0.6f * (float) boxWidth);
    for (int k = 0; k < 4; ++k)
    {
        const auto colour = beat == k + 1 ? litColour : unlitColour;
        g.setColour (dimmed ? dimmedColour (colour) : juce::Colour (colour));
        g.fillRoundedRectangle ((float) (k * step), 0.0f, (float) boxWidth, (float) getHeight(),
                                1.0f);
    }
}

juce::Colour BeatCounterComponent::dimmedColour (juce::uint32 argb)
{
    const juce::Colour c (argb);
    return juce::Colour ((juce::uint8) (c.getRed() / 2), (juce::uint8) (c.getGreen() / 2),
                         (juce::uint8) (c.getBlue() / 2), c.getAlpha());
}
