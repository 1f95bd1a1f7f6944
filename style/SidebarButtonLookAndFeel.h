#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The settings dialog's page buttons: flat boxes with a 1-pixel grey border, lighter for the
    selected page (toggle state on) than for a hovered one. Text in white by the framework's own
    button text drawing. One instance, reached through getInstance(). */
class SidebarButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SidebarButtonLookAndFeel();
    ~SidebarButtonLookAndFeel() override;

    /** The single instance, created on first use (thread-safe), destroyed at program exit. */
    static SidebarButtonLookAndFeel& getInstance();

    /** 0xff3c3c3c when selected (even when hovered), else 0xff2e2e2e when hovered, else
        0xff1a1a1a; border 0xff505050. Colour passed in and the down flag are not used. */
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE (SidebarButtonLookAndFeel)
};
