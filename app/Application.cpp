#include "Application.h"

#include "app/QuitWatchdog.h"
#include "app/Updater.h"
#include "app/X11ProtocolAtoms.h"
#include "app/X11SizeHints.h"
#include "main/MainComponent.h"

#include <cstdlib>
#include <iostream>

namespace
{
// How long quitting waits for the receiver and the waveform loader; each notices a stop request
// within 50 ms unless it is stuck in a read of a stalled disk.
constexpr int threadStopLimitMs = 500;
// All of quitting: saving the settings, stopping the threads, closing the audio device and the
// window. Normally well under a second.
constexpr int quitLimitMs = 5000;
// After the window's size was put back to its limits, a size outside them is accepted for this
// long (the window manager insists).
constexpr juce::uint32 sizeRestoreQuietMs = 2000;
} // namespace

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
    publishSizeLimits (*this, *getConstrainer());
    setVisible (true);

    // Showing the window places it once more, which replaces the limits; on a quiet machine no
    // later move or resize may come to write them again. Write them after the window is up.
    publishSizeLimits (*this, *getConstrainer());
    for (const int delayMs : { 250, 1000 })
        juce::Timer::callAfterDelay (delayMs,
                                     [safe = juce::Component::SafePointer<MainWindow> (this)]
                                     {
                                         if (safe != nullptr && safe->getConstrainer() != nullptr)
                                             publishSizeLimits (*safe, *safe->getConstrainer());
                                     });
}

void ZorvaneViewerLiteApplication::MainWindow::closeButtonPressed()
{
    eventlog::write ("app", "Close request");
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void ZorvaneViewerLiteApplication::MainWindow::moved()
{
    DocumentWindow::moved();
    if (auto* limits = getConstrainer())
        publishSizeLimits (*this, *limits);
}

void ZorvaneViewerLiteApplication::MainWindow::resized()
{
    DocumentWindow::resized();
    if (auto* limits = getConstrainer())
    {
        publishSizeLimits (*this, *limits);
        const bool outside =
            getWidth() < limits->getMinimumWidth() || getHeight() < limits->getMinimumHeight()
            || getWidth() > limits->getMaximumWidth() || getHeight() > limits->getMaximumHeight();
        const bool justRestored =
            lastSizeRestoreMs != 0
            && juce::Time::getMillisecondCounter() - lastSizeRestoreMs < sizeRestoreQuietMs;
        if (outside && ! justRestored)
            triggerAsyncUpdate();
    }
}

void ZorvaneViewerLiteApplication::MainWindow::handleAsyncUpdate()
{
    lastSizeRestoreMs = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());
    setBoundsConstrained (getBounds());
}

void ZorvaneViewerLiteApplication::initialise (const juce::String&)
{
    eventLog = std::make_unique<EventLog> (EventLog::Options { EventLog::defaultFolder() });
    eventlog::write ("app", "Started " + getApplicationName() + " " + getApplicationVersion());
    messageWindowGuard = std::make_unique<MessageWindowGuard> (
        [this]
        {
            eventlog::write ("app", "Close request (to the message window)");
            systemRequestedQuit();
        });

    // Before JUCE opens its display connection (the Desktop's first use below).
    const X11ProtocolAtoms protocolAtoms;

    // With no display reachable JUCE knows no screen at all, and placing the window would read
    // the missing main screen: say why and end before anything is opened or written.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        const auto* display = std::getenv ("DISPLAY");
        eventlog::report ("app", "No display could be opened (DISPLAY="
                                     + juce::String (display != nullptr ? display : "")
                                     + "): the window cannot be shown.");
        setApplicationReturnValue (1);
        quit();
        return;
    }

    repaintDelivery = std::make_unique<RepaintDelivery>();
    mainWindow = std::make_unique<MainWindow> ("Zorvane Viewer Lite");
    startUpdater();
}

void ZorvaneViewerLiteApplication::shutdown()
{
    auto* main = mainWindow != nullptr
                     ? dynamic_cast<MainComponent*> (mainWindow->getContentComponent())
                     : nullptr;

    // What was typed and not confirmed is saved first, however long the disk takes: a bound
    // that ended the process in the middle of that save would lose it (the previous file stays
    // whole, but the user's last change is gone). Every later wait is bounded.
    if (main != nullptr)
        main->saveForQuit();
    armQuitWatchdog (quitLimitMs, getApplicationReturnValue());

    if (main != nullptr && ! main->stopForQuit (threadStopLimitMs))
    {
        // The settings are saved; a thread is stuck on the disk and still uses the component's
        // members, so nothing is destroyed: the process ends here.
        main->shutdownAudio();
        eventlog::report ("app", "A worker thread is stuck (a stalled disk?): quitting without it");
        eventLog.reset(); // what is queued is written, unless the log's own disk stalls too
        std::cout << std::flush;
        std::cerr << std::flush;
        std::_Exit (getApplicationReturnValue());
    }

    mainWindow = nullptr;
    repaintDelivery.reset();
    eventlog::write ("app", "Quit");
    eventLog.reset();
}

void ZorvaneViewerLiteApplication::systemRequestedQuit()
{
    quit();
}

void ZorvaneViewerLiteApplication::anotherInstanceStarted (const juce::String&) {}
