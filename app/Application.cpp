#include "Application.h"

#include "app/Updater.h"
#include "main/MainComponent.h"

ZorvaneViewerLiteApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name,
                      juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (
                          juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);
    setResizeLimits (800, 600, 1400, 1000);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void ZorvaneViewerLiteApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void ZorvaneViewerLiteApplication::initialise (const juce::String&)
{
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
