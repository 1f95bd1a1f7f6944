/*
 * Draws flat page buttons from one shared look-and-feel. The constructor sets the system
 * sans-serif face where one is installed and white button text in both toggle states.
 * drawButtonBackground chooses a fill by toggle state first, then hover, and draws a one-pixel
 * grey border around the whole button.
 */
#include "SidebarButtonLookAndFeel.h"

#include "SystemFont.h"

SidebarButtonLookAndFeel::SidebarButtonLookAndFeel()
{
    setSystemSansSerifTypefaceName (*this);
    setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

SidebarButtonLookAndFeel::~SidebarButtonLookAndFeel() = default;

SidebarButtonLookAndFeel& SidebarButtonLookAndFeel::getInstance()
{
    static SidebarButtonLookAndFeel instance;
    return instance;
}

void SidebarButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                     const juce::Colour&,
                                                     bool shouldDrawButtonAsHighlighted, bool)
{
    // Toggle state is tested before hover, so a selected button keeps its selected fill even while
    // the mouse is over it.
    const auto fill = button.getToggleState()         ? juce::Colour (0xff3c3c3c)
                      : shouldDrawButtonAsHighlighted ? juce::Colour (0xff2e2e2e)
                                                      : juce::Colour (0xff1a1a1a);
    const juce::Rectangle<float> r (0.0f, 0.0f, (float) button.getWidth(),
                                    (float) button.getHeight());
    g.setColour (fill);
    g.fillRect (r);
    g.setColour (juce::Colour (0xff505050));
    g.drawRect (r, 1.0f);
}
