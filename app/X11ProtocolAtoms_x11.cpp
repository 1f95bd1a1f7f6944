// JUCE's X11 symbols (X11Symbols) are declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "X11ProtocolAtoms.h"

namespace
{
// Every atom XWindowSystemUtilities::Atoms looks up without creating it.
constexpr const char* atomNames[] = { "WM_PROTOCOLS",   "WM_TAKE_FOCUS",       "WM_DELETE_WINDOW",
                                      "_NET_WM_PING",   "WM_CHANGE_STATE",     "WM_STATE",
                                      "_NET_WM_STATE",  "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE_HIDDEN" };
} // namespace

X11ProtocolAtoms::X11ProtocolAtoms()
{
    auto& x11 = *juce::X11Symbols::getInstance();
    // Bound once JUCE's window system starts, which is later: until then every call does nothing.
    if (! x11.loadAllSymbols())
        return; // no X library: the program says so itself
    // JUCE's display connection is used from several threads; Xlib must know before any
    // connection is opened (a second call, JUCE's own, changes nothing).
    x11.xInitThreads();
    auto* connection = x11.xOpenDisplay (nullptr);
    if (connection == nullptr)
        return; // no display: the program says so itself
    for (const auto* name : atomNames)
        x11.xInternAtom (connection, name, False); // a round trip: made when this returns
    display = connection;
}

X11ProtocolAtoms::~X11ProtocolAtoms()
{
    if (display != nullptr)
        juce::X11Symbols::getInstance()->xCloseDisplay (static_cast<::Display*> (display));
}
