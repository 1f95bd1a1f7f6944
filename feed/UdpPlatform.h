#pragma once

#include <juce_core/juce_core.h>

/** What the feed socket needs from the system beyond JUCE's DatagramSocket: error numbers and
    their words, the port's sharing rule, the group join and the inheritance of the handle. One
    implementation per platform (UdpPlatform_posix.cpp, UdpPlatform_windows.cpp). Every function
    may be called on any thread; none blocks. */
namespace feed
{
/** The system's number for the last failed socket call on this thread (errno, or Winsock's
    last error), and a way to clear it before a call whose failure is to be read. */
int lastSocketError() noexcept;
void clearSocketError() noexcept;

/** What a failed bind or join means for the header line. */
enum class SocketErrorKind
{
    addressInUse, // another socket has the port
    noInterface,  // no interface has the address (yet), or no route leads to the group
    other
};
SocketErrorKind socketErrorKind (int error) noexcept;

/** The system's own words for `error`, in UTF-8 (empty for 0). */
juce::String socketErrorText (int error);

/** True when `text` is a dotted IPv4 address. */
bool isIPv4Address (const juce::String& text);

/** Readies a new feed socket: programs started from this one do not inherit it, and a reply
    nobody receives does not make the next read fail. */
void prepareFeedSocket (juce::DatagramSocket& socket) noexcept;

/** Before binding: a shared port lets other programs on this machine listen to the same group;
    an unshared one is ours alone, and a second program binding it is refused. */
void setPortShared (juce::DatagramSocket& socket, bool shared) noexcept;

/** Joins `group` on the interface that has `interfaceAddress` (an IPv4 address of this machine),
    or on the one the system routes the group to when it is empty or no IPv4 address. Returns 0
    or the system's error number. */
int joinMulticastGroup (juce::DatagramSocket& socket, const char* group,
                        const juce::String& interfaceAddress) noexcept;
} // namespace feed
