#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Buttons with small corner radii; used by the header buttons, "Live" and "Browse .tox". */
class ReducedRoundButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ReducedRoundButtonLookAndFeel();
    ~ReducedRoundButtonLookAndFeel() override = default;
    static ReducedRoundButtonLookAndFeel& getInstance();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
