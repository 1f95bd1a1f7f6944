#include "MessageWindowGuard.h"

#include <juce_events/juce_events.h>

#include <windows.h>

namespace juce
{
// JUCE's hidden message window (juce_win32_Messaging.cpp), made with the message manager.
extern HWND juce_messageWindowHandle;
} // namespace juce

namespace
{
// Only the message thread reads or writes these.
WNDPROC jucesWindowProc = nullptr;
std::function<void()> closeRequested;

LRESULT CALLBACK guardedWindowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE)
    {
        // Not DefWindowProc: it would destroy the window every posted message arrives through.
        if (closeRequested)
        {
            try
            {
                closeRequested();
            }
            catch (...)
            {
                // A window procedure must not let an exception out; the main window's own close
                // request still arrives.
            }
        }
        return 0;
    }
    return CallWindowProcW (jucesWindowProc, window, message, wParam, lParam);
}
} // namespace

MessageWindowGuard::MessageWindowGuard (std::function<void()> onCloseRequest)
{
    const auto window = juce::juce_messageWindowHandle;
    if (window == nullptr || jucesWindowProc != nullptr)
        return;
    closeRequested = std::move (onCloseRequest);
    jucesWindowProc = reinterpret_cast<WNDPROC> (SetWindowLongPtrW (
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR> (&guardedWindowProc)));
    if (jucesWindowProc == nullptr)
        closeRequested = nullptr;
}

MessageWindowGuard::~MessageWindowGuard()
{
    const auto window = juce::juce_messageWindowHandle;
    // JUCE's own procedure goes back only if nobody has replaced ours since: a procedure that
    // chains to ours keeps it working.
    if (jucesWindowProc == nullptr || window == nullptr
        || GetWindowLongPtrW (window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR> (&guardedWindowProc))
        return;
    SetWindowLongPtrW (window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR> (jucesWindowProc));
    jucesWindowProc = nullptr;
    closeRequested = nullptr;
}
