#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The output-channel toggles of the Audio page: small boxes, yellow when on, grey when off.
    One instance, reached through getInstance(). */
class MatrixToggleLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MatrixToggleLookAndFeel();
    ~MatrixToggleLookAndFeel() override;

    /** The single instance, created on first use (thread-safe), destroyed at program exit. */
    static MatrixToggleLookAndFeel& getInstance();

    /** `yellowFill` with a `yellow` border when on, 0xff2d2d2d with a 0xff5a5a5a border when off;
        the fill is a little brighter while hovered. Colour passed in and down flag not used. */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

    /** The text centred, 14 px, `yellow` when on and 0xffc8c8c8 when off. */
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE (MatrixToggleLookAndFeel)
};
