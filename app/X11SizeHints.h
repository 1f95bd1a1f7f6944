#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Gives the window manager a desktop window's size limits: its WM_NORMAL_HINTS get the
    constrainer's minimum and maximum size, together with the window's position and size.

    JUCE 7.0.5 writes the limits when it places a window on X11 and then, in the same call
    (XWindowSystem::setBounds), replaces the whole property with the position and size alone; it
    writes them again only when the window system reports the new bounds, and then as the limits
    less the window manager's frame. Call after every change of the window's bounds (also those
    the window system reports), so that the limits given are always those of the client area.
    [message thread] Does nothing where the program is not on X11 or the window has no peer
    (X11SizeHints_x11.cpp; X11SizeHints_windows.cpp and _mac.cpp do nothing). */
void publishSizeLimits (juce::Component& window, const juce::ComponentBoundsConstrainer& limits);
