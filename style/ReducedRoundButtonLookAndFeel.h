#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Plain buttons with small (2-pixel) corners in the button's own colour, darker while pressed and
    brighter while hovered; no outline. Used by the main window's header buttons, the minideck's
    "Live" button and "Browse .tox". One instance, reached through getInstance(). */
class ReducedRoundButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ReducedRoundButtonLookAndFeel();
    ~ReducedRoundButtonLookAndFeel() override;

    /** The single instance, created on first use (thread-safe), destroyed at program exit. */
    static ReducedRoundButtonLookAndFeel& getInstance();

    /** Fills the button in the colour the framework passes (its button colour, or its on colour
        when toggled): darker (0.2) while down, else brighter (0.2) while hovered. */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE (ReducedRoundButtonLookAndFeel)
};
