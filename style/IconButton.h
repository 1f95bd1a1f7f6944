#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** A drawn square button with a vector icon: a flat fill with a 2-pixel border, darker while the
    mouse button is held on it. It clicks only when the mouse is released inside it, so a press
    dragged off the button cancels. [message thread] */
class IconButton : public juce::Component
{
public:
    IconButton() = default;
    ~IconButton() override = default;

    /** Takes ownership of `drawable`, gives its opaque black parts `iconColour` and repaints. */
    void setIcon (std::unique_ptr<juce::Drawable> drawable);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Called on a completed click; may be empty. */
    std::function<void()> onClick;

    bool isPressed() const { return pressed; }

    juce::Colour backgroundColour { 0xff1f1f1f };
    juce::Colour outlineColour { 0xff646464 };
    juce::Colour iconColour { 0xff969696 }; // applied when the icon is set

private:
    std::unique_ptr<juce::Drawable> icon;
    bool pressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
