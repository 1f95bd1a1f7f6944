#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A square button that draws a vector icon. Clicks only when released inside. */
class IconButton : public juce::Component
{
public:
    IconButton() = default;
    ~IconButton() override = default;

    /** Takes ownership of `drawable`, recolours its opaque black to `iconColour`, repaints. */
    void setIcon (std::unique_ptr<juce::Drawable> drawable);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void()> onClick;

    bool isPressed() const { return pressed; }

    juce::Colour backgroundColour { 0xff1f1f1f };
    juce::Colour outlineColour { 0xff646464 };
    juce::Colour iconColour { 0xff969696 };

private:
    std::unique_ptr<juce::Drawable> icon;
    bool pressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
