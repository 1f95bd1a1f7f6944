#pragma once

#include <juce_events/juce_events.h>

/** Hands the window system's events to JUCE even when another thread has read them off the
    display connection, so that a close request, a click or a key is never left waiting.

    JUCE 7.0.5 on X11 dispatches events only when poll() says the display connection's socket has
    bytes to read (the XWindowSystem fd callback of its run loop). The OpenGL render thread makes
    glX calls on the same connection; every call that waits for a reply reads the socket, and with
    it every event that arrived before the reply, into Xlib's queue. The socket is then empty, so
    the run loop never looks at the queue, and the events stay there until more bytes happen to
    arrive while no render thread is reading (at start-up some forty events sat there for over a
    second in every start measured). This timer looks at the queue every 20 ms and runs JUCE's
    own dispatch when it holds anything.

    [message thread] Does nothing where the program is not on X11: X11EventDrain_x11.cpp does
    the work, X11EventDrain_windows.cpp and _mac.cpp nothing. */
class X11EventDrain : private juce::Timer
{
public:
    X11EventDrain();
    ~X11EventDrain() override;

    static constexpr int intervalMs = 20;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (X11EventDrain)
};
