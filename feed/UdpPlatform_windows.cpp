#include "UdpPlatform.h"

#include "main/SystemErrorText_windows.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>

namespace feed
{
namespace
{
SOCKET handleOf (juce::DatagramSocket& socket) noexcept
{
    return (SOCKET) socket.getRawSocketHandle(); // JUCE keeps the SOCKET in an int; -1 stays invalid
}
} // namespace

int lastSocketError() noexcept
{
    return ::WSAGetLastError();
}

void clearSocketError() noexcept
{
    ::WSASetLastError (0);
}

SocketErrorKind socketErrorKind (int error) noexcept
{
    // A port held with SO_EXCLUSIVEADDRUSE refuses a reusing bind with WSAEACCES.
    if (error == WSAEADDRINUSE || error == WSAEACCES)
        return SocketErrorKind::addressInUse;
    if (error == WSAEADDRNOTAVAIL || error == WSAENETDOWN || error == WSAENETUNREACH
        || error == WSAEHOSTUNREACH)
        return SocketErrorKind::noInterface;
    return SocketErrorKind::other;
}

juce::String socketErrorText (int error)
{
    return error == 0 ? juce::String() : systemErrorText ((unsigned long) error);
}

bool isIPv4Address (const juce::String& text)
{
    in_addr parsed {};
    return text.isNotEmpty() && ::inet_pton (AF_INET, text.toRawUTF8(), &parsed) == 1;
}

void prepareFeedSocket (juce::DatagramSocket& socket) noexcept
{
    const auto handle = handleOf (socket);
    if (handle == INVALID_SOCKET)
        return;
    ::SetHandleInformation ((HANDLE) handle, HANDLE_FLAG_INHERIT, 0);

    // Windows reports the ICMP answer to a datagram nobody received (a hello to port 7000 with
    // no sender yet) as a failure of the next read; the feed socket has no use for it.
    BOOL report = FALSE;
    DWORD returned = 0;
    ::WSAIoctl (handle, SIO_UDP_CONNRESET, &report, sizeof (report), nullptr, 0, &returned,
                nullptr, nullptr);
}

void setPortShared (juce::DatagramSocket& socket, bool shared) noexcept
{
    // JUCE sets SO_REUSEADDR on every socket, which on Windows lets any later socket take over the
    // port. A shared (multicast) port keeps it; an unshared one drops it and asks for the port
    // exclusively (the two options exclude each other).
    socket.setEnablePortReuse (shared);
    if (shared)
        return;
    BOOL exclusive = TRUE;
    ::setsockopt (handleOf (socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (const char*) &exclusive,
                  sizeof (exclusive));
}

int joinMulticastGroup (juce::DatagramSocket& socket, const char* group,
                        const juce::String& interfaceAddress) noexcept
{
    ip_mreq request {};
    if (::inet_pton (AF_INET, group, &request.imr_multiaddr) != 1)
        return WSAEINVAL;

    request.imr_interface.s_addr = htonl (INADDR_ANY);
    if (interfaceAddress.isNotEmpty()
        && ::inet_pton (AF_INET, interfaceAddress.toRawUTF8(), &request.imr_interface) != 1)
        request.imr_interface.s_addr = htonl (INADDR_ANY);

    ::WSASetLastError (0);
    if (::setsockopt (handleOf (socket), IPPROTO_IP, IP_ADD_MEMBERSHIP, (const char*) &request,
                      sizeof (request))
        == 0)
        return 0;
    const auto error = ::WSAGetLastError();
    return error != 0 ? error : WSAEINVAL;
}
} // namespace feed
