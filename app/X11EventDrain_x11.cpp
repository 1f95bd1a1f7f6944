// JUCE's X11 window system (XWindowSystem, X11Symbols) is declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "X11EventDrain.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

X11EventDrain::X11EventDrain()
{
    startTimer (intervalMs);
}

X11EventDrain::~X11EventDrain()
{
    stopTimer();
}

void X11EventDrain::timerCallback()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    auto& x11 = *juce::X11Symbols::getInstance();
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        // Events already read off the socket (by Xlib or by its XCB transport), and any that can
        // be read now without waiting.
        queued = x11.xEventsQueued (display, QueuedAfterReading);
    }

    // JUCE's own callback for the connection: it takes and dispatches every queued event.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (
            x11.xConnectionNumber (display));
}
