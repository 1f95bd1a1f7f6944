#pragma once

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

    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);
        ~MainWindow() override = default;
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
};
