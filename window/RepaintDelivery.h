#pragma once

#include <memory>

/** Makes sure that what the program's windows ask to repaint is drawn, also where the display's
    refresh signal never comes.

    On Windows JUCE does not pass a component's repaint to the window system at once: it collects
    the areas and hands them over at the display's next refresh (a thread per monitor waits for
    it through DXGI). Where that wait fails (Wine 8 has no DXGI vertical blank: the wait returns
    "not implemented" every time; a monitor that DXGI does not list), no refresh ever comes and no
    repaint reaches the window: the window draws only when the window system itself asks (shown,
    uncovered, resized), and everything the update tick changes (titles, beat counters, the
    header line, views drawn in software) stays as it was. While that is so, this delivers the
    collected repaints itself at display pace; while refreshes come, it does nothing.

    Elsewhere JUCE's windows repaint without a refresh signal, and this does nothing.

    [message thread] Made after JUCE's message manager and gone before it; one for the program,
    covering every window it opens. */
class RepaintDelivery
{
public:
    RepaintDelivery();
    ~RepaintDelivery();

    /** Whether it delivers the repaints now (no display refresh lately). */
    bool isStandingIn() const;

    RepaintDelivery (const RepaintDelivery&) = delete;
    RepaintDelivery& operator= (const RepaintDelivery&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
