#pragma once

#include <functional>

/** Keeps the message thread's hidden window alive when a close request reaches it, and turns
    that request into `onCloseRequest`.

    On Windows everything JUCE posts to the message thread (async calls, timer callbacks, the quit
    that closing the main window asks for) arrives through one hidden top-level window. A request
    to end the program (taskkill without /F, the Restart Manager, Wine's taskkill) sends WM_CLOSE
    to every top-level window of the process, that one too; JUCE leaves it to DefWindowProc,
    which destroys the window. From then on nothing posted to the message thread is ever
    delivered: the quit never comes, and the program keeps its window and ignores every later
    close request. With the guard in place the hidden window survives and the request is passed
    on (normally: ask the application to quit, as the main window's close button does).

    Where the message thread has no such window (X11, macOS) the guard does nothing.

    [message thread] Made after JUCE's message manager and gone before it; one at a time;
    `onCloseRequest` is called on the message thread. */
class MessageWindowGuard
{
public:
    explicit MessageWindowGuard (std::function<void()> onCloseRequest);
    ~MessageWindowGuard();

    MessageWindowGuard (const MessageWindowGuard&) = delete;
    MessageWindowGuard& operator= (const MessageWindowGuard&) = delete;
};
