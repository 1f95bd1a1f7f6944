#pragma once

#include "main/Settings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The timecode part of the OSC page: the heading "Timecode", the status line of the timecode
    outputs, and a button that opens the six timecode controls beside it (the page has no room
    left for them): frame rate, Art-Net address, LTC channel and level, MTC output, and the
    start of tracks not in timecode-tracks.csv. Each change applies at once, as every control of
    the settings window does; a typed value that cannot be used is refused and the box goes back
    to the value in use.

    Message thread only. */
class TimecodeSettingsComponent : public juce::Component, private juce::Timer
{
public:
    explicit TimecodeSettingsComponent (const Settings& settings);
    ~TimecodeSettingsComponent() override;

    /** Copies the six timecode values into `s`. */
    void applyTo (Settings& s) const;

    /** Called after every change of a value. */
    std::function<void()> onChange;
    /** The timecode outputs' status ("Art-Net 2.255.255.255:6454 · LTC out 3"). */
    std::function<juce::String()> statusProvider;
    /** Whether that status reports trouble. */
    std::function<bool()> troubleProvider;

    /** Opens the controls (as the button does); they close when clicked outside. */
    void showControls();
    void timerCallback() override;
    void resized() override;

    juce::Label heading;
    juce::Label statusLabel;
    juce::TextButton setUpButton { "Set up" };

    /** The six controls, shown in a call-out box by showControls(). */
    class Controls : public juce::Component
    {
    public:
        explicit Controls (TimecodeSettingsComponent& owner);
        ~Controls() override;
        void resized() override;

        /** Applies what was typed and not confirmed. */
        void applyTyped();

        juce::Label fpsLabel, artNetLabel, ltcChannelLabel, ltcLevelLabel, mtcLabel, startLabel;
        juce::ComboBox fpsBox;
        juce::TextEditor artNetEditor, ltcChannelEditor, ltcLevelEditor, mtcEditor, startEditor;

    private:
        // The box closes asynchronously, possibly after the page that opened it is gone.
        juce::Component::SafePointer<TimecodeSettingsComponent> owner;
    };

    /** The open controls, or null. */
    Controls* openControls() const { return controls.getComponent(); }

    // The values in use.
    double fps = 25.0;
    juce::String artNetAddress;
    int ltcChannel = 0;
    double ltcLevel = -18.0;
    juce::String mtcOutput;
    juce::String defaultStart;

    static constexpr int headingHeight = 24;

private:
    void changed();

    juce::Component::SafePointer<Controls> controls;
};
