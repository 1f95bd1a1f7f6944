#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Turns a host name (or an address written as text) into a dotted IPv4 address, or an empty
    string when it cannot. A lookup may wait for a name server for many seconds, so it is only
    ever called off the message thread. Tests replace it to make no real name lookups. */
using HostResolver = std::function<juce::String (const juce::String& host)>;

/** The system's resolver (getaddrinfo, or GetAddrInfoW on Windows; IPv4, datagram sockets): the
    first address it gives. Blocks; call it where a resolver is called, never on the message
    thread. One implementation per platform (HostResolver_posix.cpp, HostResolver_windows.cpp). */
juce::String resolveHostIPv4 (const juce::String& host);

/** Whether `host` is an IPv6 address written as text ("::1", "fe80::1%eth0", "[::1]"): the OSC
    socket cannot send there, and no name server is asked about it. */
bool isIPv6Address (const juce::String& host);
