#pragma once

#include "main/Settings.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Content of the settings window (placeholder until the five pages land). */
class SettingsWindowComponent : public juce::Component
{
public:
    SettingsWindowComponent (const Settings&, juce::AudioDeviceManager&) {}
    std::function<void (Settings)> onApply;
    std::function<juce::String()> statusProvider;
};

/** The non-modal "Settings" window. */
class SettingsWindow : public juce::DocumentWindow
{
public:
    SettingsWindow (const juce::String& title, juce::Colour background, int buttons,
                    const Settings& settings, juce::AudioDeviceManager& deviceManager)
        : juce::DocumentWindow (title, background, buttons, true)
    {
        content = std::make_unique<SettingsWindowComponent> (settings, deviceManager);
        content->onApply = [this] (Settings s)
        {
            if (onSettingsChanged != nullptr)
                onSettingsChanged (s);
        };
        setUsingNativeTitleBar (true);
        setContentNonOwned (content.get(), false);
        centreWithSize (700, 470);
        setVisible (true);
    }

    ~SettingsWindow() override { clearContentComponent(); }

    void closeButtonPressed() override
    {
        if (onClose != nullptr)
            onClose();
    }

    std::function<void (Settings)> onSettingsChanged;
    std::function<void()> onClose;
    std::unique_ptr<SettingsWindowComponent> content;
};
