#include "Application.h"

#include "app/Updater.h"
#include "main/MainComponent.h"

#include <cstdlib>
#include <iostream>

ZorvaneViewerLiteApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name,
                      juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (
                          juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons, false)
{
    // Put on the desktop only once shaped and placed: a window added at construction is first
    // shown at the screen's corner in its default size, before the native title bar replaces it.
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);
    setResizeLimits (800, 600, 1400, 1000);
    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (true);
}

void ZorvaneViewerLiteApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void ZorvaneViewerLiteApplication::initialise (const juce::String&)
{
    // With no display reachable JUCE knows no screen at all, and placing the window would read
    // the missing main screen: say why and end before anything is opened or written.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        const auto* display = std::getenv ("DISPLAY");
        std::cerr << "No display could be opened (DISPLAY=" << (display != nullptr ? display : "")
                  << "): the window cannot be shown.\n"
                  << std::flush;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    mainWindow = std::make_unique<MainWindow> ("Zorvane Viewer Lite");
    startUpdater();
}

void ZorvaneViewerLiteApplication::shutdown()
{
    mainWindow = nullptr;
}

void ZorvaneViewerLiteApplication::systemRequestedQuit()
{
    quit();
}

void ZorvaneViewerLiteApplication::anotherInstanceStarted (const juce::String&) {}
