#include "BeatCounterComponent.h"

void BeatCounterComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::transparentBlack);
    const int s = getWidth() / 7;
    const int step = s + (int) (0.6f * (float) s);
    for (int k = 0; k < 4; ++k)
    {
        g.setColour (beat == k + 1 ? juce::Colour (0xffff465d) : juce::Colour (0xff969696));
        g.fillRoundedRectangle ((float) (k * step), 0.0f, (float) s, (float) getHeight(), 1.0f);
    }
}
