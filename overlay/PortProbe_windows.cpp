#include "PortProbe.h"

#include "main/SystemErrorText_windows.h"
#include "main/WinsockUse_windows.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

namespace overlay
{
namespace
{
struct SocketCloser
{
    SOCKET handle;
    ~SocketCloser() { ::closesocket (handle); }
};
} // namespace

PortProbe probeTcpPort (const juce::String& address, int port)
{
    PortProbe probe;
    WinsockUse winsock;
    const auto handle = ::WSASocketW (AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                      WSA_FLAG_NO_HANDLE_INHERIT);
    if (! winsock.started || handle == INVALID_SOCKET)
    {
        probe.outcome = PortProbe::Outcome::other;
        probe.systemText = systemErrorText ((unsigned long) ::WSAGetLastError());
        return probe;
    }
    SocketCloser closer { handle };

    // No SO_REUSEADDR: on Windows it lets a bind share a port another socket listens on, and
    // the probe would call a taken port free.
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons ((u_short) port);
    ::inet_pton (AF_INET, address.toRawUTF8(), &sa.sin_addr);
    if (::bind (handle, (const sockaddr*) &sa, sizeof (sa)) != 0)
    {
        const auto e = ::WSAGetLastError();
        // A port held with SO_EXCLUSIVEADDRUSE (as servers on Windows hold theirs) answers
        // WSAEACCES; Windows reserves no low ports.
        probe.outcome = e == WSAEADDRINUSE || e == WSAEACCES ? PortProbe::Outcome::taken
                        : e == WSAEADDRNOTAVAIL              ? PortProbe::Outcome::addressNotHere
                                                             : PortProbe::Outcome::other;
        probe.systemText = systemErrorText ((unsigned long) e);
    }
    return probe;
}
} // namespace overlay
