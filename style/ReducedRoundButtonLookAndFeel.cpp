/*
 * Fills the whole button as a 2-pixel-corner rounded rectangle in the colour JUCE passes in,
 * adjusted for press and hover, with no outline; the single instance comes from getInstance.
 */
#include "ReducedRoundButtonLookAndFeel.h"

#include "SystemFont.h"

ReducedRoundButtonLookAndFeel::ReducedRoundButtonLookAndFeel()
{
    setSystemSansSerifTypefaceName (*this);
}

ReducedRoundButtonLookAndFeel::~ReducedRoundButtonLookAndFeel() = default;

ReducedRoundButtonLookAndFeel& ReducedRoundButtonLookAndFeel::getInstance()
{
    static ReducedRoundButtonLookAndFeel instance;
    return instance;
}

void ReducedRoundButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                          const juce::Colour& backgroundColour,
                                                          bool shouldDrawButtonAsHighlighted,
                                                          bool shouldDrawButtonAsDown)
{
    auto colour = backgroundColour;
    // Down is checked before hover because a pressed button is normally also hovered, and testing
    // hover first would hide the press.
    if (shouldDrawButtonAsDown)
        colour = colour.darker (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.brighter (0.2f);

    g.setColour (colour);
    // The full bounds are used with no inset, since no stroke is drawn that could spill outside
    // them.
    g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) button.getWidth(),
                                                    (float) button.getHeight()),
                            2.0f);
}
