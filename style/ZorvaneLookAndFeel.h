#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application's style: dark grey, red for off, yellow for on, flat boxes with small corner
    radii. Set on the settings dialog's content; its children without a look-and-feel of their own
    inherit it. One instance for the whole program, reached through getInstance(); components
    that use it detach it (setLookAndFeel (nullptr)) before they are destroyed. */
class ZorvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ZorvaneLookAndFeel();
    ~ZorvaneLookAndFeel() override;

    /** The single instance, created on first use (thread-safe), destroyed at program exit. */
    static ZorvaneLookAndFeel& getInstance();

    static constexpr juce::uint32 red = 0xffc82832;
    static constexpr juce::uint32 redFill = 0xff2d0c0e;
    static constexpr juce::uint32 yellow = 0xffecc059;
    static constexpr juce::uint32 yellowFill = 0xff3b3015;
    static constexpr juce::uint32 label = 0xffdcdcdc;
    static constexpr juce::uint32 outline = 0xff5a5a5a;

    /** Red box: `redFill` (brighter when hovered or pressed) with a 2-pixel `red` border. The
        colour passed in is not used. */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

    /** The name on the left, an "Enabled" (yellow) / "Disabled" (red) switch on the right, at most
        60 pixels wide and half the button's width. */
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    /** A flat 0xff2d2d2d box with a double arrow (up and down) centred on the button area. */
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX,
                       int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;

    /** The label's font, in a face that covers the label's text (see TextFaces). */
    juce::Font getLabelFont (juce::Label&) override;

private:
    JUCE_DECLARE_NON_COPYABLE (ZorvaneLookAndFeel)
};
