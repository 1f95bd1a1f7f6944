#pragma once

#include <juce_core/juce_core.h>

namespace overlay
{
/** What a trial bind of a TCP socket to an address and port found. */
struct PortProbe
{
    enum class Outcome
    {
        free,
        taken,           // another socket has the port
        addressNotHere,  // no interface of this machine has the address
        needsPrivileges, // a low port on a system that reserves them
        other
    };
    Outcome outcome = Outcome::free;
    juce::String systemText; // the system's words, for Outcome::other
};

/** Binds a TCP socket to `address`:`port` and closes it again, to learn whether a server could
    listen there now. The probe must not take a port another socket holds: on Windows
    SO_REUSEADDR would let it, so no reuse option is set there (Linux needs SO_REUSEADDR only to
    ignore connections of our own that are closing). Any thread; does not block. One
    implementation per platform (PortProbe_posix.cpp, PortProbe_windows.cpp). */
PortProbe probeTcpPort (const juce::String& address, int port);
} // namespace overlay
