#pragma once

#include "app/X11EventDrain.h"
#include "log/EventLog.h"
#include "main/MessageWindowGuard.h"
#include "window/RepaintDelivery.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The application object: one main window holding the main component. */
class ZorvaneViewerLiteApplication : public juce::JUCEApplication
{
public:
    ZorvaneViewerLiteApplication() = default;

    const juce::String getApplicationName() override { return "ZorvaneViewerLite"; }
    const juce::String getApplicationVersion() override { return ZV_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    class MainWindow : public juce::DocumentWindow, private juce::AsyncUpdater
    {
    public:
        explicit MainWindow (const juce::String& name);
        ~MainWindow() override = default;
        void closeButtonPressed() override;

        // The size limits go to the window system with every change of place or size; a size
        // below them that the window system imposes anyway (with no window manager, any client
        // can resize the window) is put back to the limits.
        void moved() override;
        void resized() override;

    private:
        void handleAsyncUpdate() override;

        X11EventDrain eventDrain;
        // When the size was last put back to the limits: a window manager that imposes a size
        // below them again right away (a tiling one) is not fought.
        juce::uint32 lastSizeRestoreMs = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    // First made, last gone: everything the window's parts say reaches the log.
    std::unique_ptr<EventLog> eventLog;
    // A close request to the message thread's own window quits as the main window's does.
    std::unique_ptr<MessageWindowGuard> messageWindowGuard;
    // Every window's repaints reach the screen, also without a display refresh signal (Wine).
    std::unique_ptr<RepaintDelivery> repaintDelivery;
    std::unique_ptr<MainWindow> mainWindow;
};
