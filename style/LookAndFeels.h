#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application's style: dark grey, red for off, yellow for on. Set on the settings dialog's
    content; its children inherit it. Single instance through getInstance(). */
class ZorvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ZorvaneLookAndFeel();
    ~ZorvaneLookAndFeel() override = default;
    static ZorvaneLookAndFeel& getInstance();

    static constexpr juce::uint32 red = 0xffc82832;
    static constexpr juce::uint32 redFill = 0xff2d0c0e;
    static constexpr juce::uint32 yellow = 0xffecc059;
    static constexpr juce::uint32 yellowFill = 0xff3b3015;
    static constexpr juce::uint32 label = 0xffdcdcdc;
    static constexpr juce::uint32 outline = 0xff5a5a5a;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
};

/** The settings dialog's page buttons. */
class SidebarButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SidebarButtonLookAndFeel();
    ~SidebarButtonLookAndFeel() override = default;
    static SidebarButtonLookAndFeel& getInstance();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/** The output-channel toggles of the Audio page. */
class MatrixToggleLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MatrixToggleLookAndFeel();
    ~MatrixToggleLookAndFeel() override = default;
    static MatrixToggleLookAndFeel& getInstance();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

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
