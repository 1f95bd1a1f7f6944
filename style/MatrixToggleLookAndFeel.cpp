/*
 * Draws toggle buttons as small rounded boxes. When the toggle state is on, the fill and border
 * use ZorvaneLookAndFeel's yellow colours; when off, they are greys. The caption is centred in a
 * matching colour. Both methods read the toggle state from the button on each paint, so this class
 * keeps no state of its own.
 */
#include "MatrixToggleLookAndFeel.h"

#include "SystemFont.h"
#include "ZorvaneLookAndFeel.h"

MatrixToggleLookAndFeel::MatrixToggleLookAndFeel()
{
    setSystemSansSerifTypefaceName (*this);
}

MatrixToggleLookAndFeel::~MatrixToggleLookAndFeel() = default;

MatrixToggleLookAndFeel& MatrixToggleLookAndFeel::getInstance()
{
    // One shared instance for every button that uses it, built on the first call.
    static MatrixToggleLookAndFeel instance;
    return instance;
}

void MatrixToggleLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                    const juce::Colour&,
                                                    bool shouldDrawButtonAsHighlighted, bool)
{
    const bool on = button.getToggleState();
    auto fill = on ? juce::Colour (ZorvaneLookAndFeel::yellowFill) : juce::Colour (0xff2d2d2d);
    if (shouldDrawButtonAsHighlighted)
        fill = fill.brighter (0.08f);

    // The one-pixel inset keeps the 1-pixel border stroke inside the component; jmax keeps the
    // size at zero for tiny buttons, so a 1×1 button gets a box of width and height 0.
    const juce::Rectangle<float> r (1.0f, 1.0f, (float) juce::jmax (button.getWidth() - 2, 0),
                                    (float) juce::jmax (button.getHeight() - 2, 0));
    g.setColour (fill);
    g.fillRoundedRectangle (r, 2.0f);
    g.setColour (on ? juce::Colour (ZorvaneLookAndFeel::yellow) : juce::Colour (0xff5a5a5a));
    g.drawRoundedRectangle (r, 2.0f, 1.0f);
}

void MatrixToggleLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool,
                                              bool)
{
    g.setColour (button.getToggleState() ? juce::Colour (ZorvaneLookAndFeel::yellow)
                                         : juce::Colour (0xffc8c8c8));
    g.setFont (juce::Font (14.0f, juce::Font::plain));
    // Ellipses are off, so a caption too wide for the box is cut at its edges rather than
    // shortened.
    g.drawText (button.getButtonText(),
                juce::Rectangle<float> (0.0f, 0.0f, (float) button.getWidth(),
                                        (float) button.getHeight()),
                juce::Justification::centred, false);
}
