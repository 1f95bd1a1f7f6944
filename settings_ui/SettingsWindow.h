#pragma once

#include "main/Settings.h"
#include "settings_ui/SettingsWindowComponent.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The non-modal "Settings" window: 700 x 470, not resizable, a native title bar with only a
    close button, centred on screen. Its content hands every change to `onSettingsChanged`.

    The owner destroys the window from inside `onClose`, so closing touches nothing of the
    window once that call has begun. Message thread only. */
class SettingsWindow : public juce::DocumentWindow
{
public:
    SettingsWindow (const juce::String& title, juce::Colour backgroundColour, int requiredButtons,
                    const Settings& settings, juce::AudioDeviceManager& deviceManager);
    ~SettingsWindow() override;

    /** Applies edits typed and not yet confirmed (through `onSettingsChanged`), then calls
        `onClose`, if set. */
    void closeButtonPressed() override;

    std::function<void (Settings)> onSettingsChanged;
    std::function<void()> onClose;
    std::unique_ptr<SettingsWindowComponent> content;

    static constexpr int windowWidth = 700, windowHeight = 470, titleBarHeight = 30;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
