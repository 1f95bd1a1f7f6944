#include "SettingsWindow.h"

SettingsWindow::SettingsWindow (const juce::String& title, juce::Colour backgroundColour,
                                int requiredButtons, const Settings& settings,
                                juce::AudioDeviceManager& deviceManager)
    : juce::DocumentWindow (title, backgroundColour, requiredButtons, true)
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    setTitleBarHeight (titleBarHeight);

    content = std::make_unique<SettingsWindowComponent> (settings, deviceManager);
    content->onApply = [this] (Settings s)
    {
        if (onSettingsChanged != nullptr)
            onSettingsChanged (s);
    };

    setContentNonOwned (content.get(), false);
    setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
    centreWithSize (windowWidth, windowHeight);
    setVisible (true);
}

SettingsWindow::~SettingsWindow()
{
    // The content goes first, before the window machinery it sits in.
    clearContentComponent();
    content.reset();
}

void SettingsWindow::closeButtonPressed()
{
    // Typed and not yet confirmed: kept, as one more change before the window goes.
    content->applyPendingEdits();

    if (onClose == nullptr)
        return;

    // The owner destroys this window inside the call, and with it `onClose` itself: run a copy
    // so the function being executed stays alive until it returns.
    auto close = onClose;
    close();
}
