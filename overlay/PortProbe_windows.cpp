#include "PortProbe.h"

#include "main/WinsockUse_windows.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

namespace overlay
{
namespace
{
juce::String systemWords (int error)
{
    wchar_t* text = nullptr;
    const auto length = ::FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, (DWORD) error, 0, (LPWSTR) &text, 0, nullptr);
    if (length == 0 || text == nullptr)
        return "system error " + juce::String (error);
    juce::String words (text, (size_t) length);
    ::LocalFree (text);
    words = words.trim();
    return words.endsWithChar ('.') ? words.dropLastCharacters (1) : words;
}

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
        probe.systemText = systemWords (::WSAGetLastError());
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
        probe.systemText = systemWords (e);
    }
    return probe;
}
} // namespace overlay
