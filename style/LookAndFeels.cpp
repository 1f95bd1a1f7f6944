#include "LookAndFeels.h"

ReducedRoundButtonLookAndFeel::ReducedRoundButtonLookAndFeel()
{
    setDefaultSansSerifTypefaceName (".AppleSystemUIFont");
}

ReducedRoundButtonLookAndFeel& ReducedRoundButtonLookAndFeel::getInstance()
{
    static ReducedRoundButtonLookAndFeel instance;
    return instance;
}

void ReducedRoundButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b,
                                                          const juce::Colour& backgroundColour,
                                                          bool highlighted, bool down)
{
    auto colour = backgroundColour;
    if (down)
        colour = colour.darker (0.2f);
    else if (highlighted)
        colour = colour.brighter (0.2f);
    g.setColour (colour);
    g.fillRoundedRectangle (b.getLocalBounds().toFloat(), 2.0f);
}
