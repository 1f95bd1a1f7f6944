#pragma once

/** Makes sure the X server knows the window-manager atoms JUCE looks up, without creating them,
    once when it opens its display connection; keeps a connection of its own open meanwhile.

    JUCE 7.0.5 reads WM_PROTOCOLS, WM_DELETE_WINDOW and the others
    (XWindowSystemUtilities::Atoms) only if some client has already made them, and keeps what it
    read for the life of the process. A window manager makes them; on a display that has none yet
    (a booth machine running the program on bare X, a window manager started later, a virtual
    display) they are missing, so the window announces no close protocol and every
    WM_DELETE_WINDOW is ignored, even after the sender has made the atoms. The connection stays
    open until this object goes, so that a server which resets when its last client leaves does
    not drop the atoms before JUCE's own connection is open.

    [message thread] Make one before anything opens JUCE's display connection (the Desktop) and
    let it go after. Does nothing where the program is not on X11 (X11ProtocolAtoms_x11.cpp does
    the work, X11ProtocolAtoms_windows.cpp and _mac.cpp nothing). */
class X11ProtocolAtoms
{
public:
    X11ProtocolAtoms();
    ~X11ProtocolAtoms();

    X11ProtocolAtoms (const X11ProtocolAtoms&) = delete;
    X11ProtocolAtoms& operator= (const X11ProtocolAtoms&) = delete;

private:
    void* display = nullptr;
};
