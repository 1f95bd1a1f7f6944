#include "HostResolver.h"

#include "main/WinsockUse_windows.h"

#include <ws2tcpip.h>

juce::String resolveHostIPv4 (const juce::String& host)
{
    if (host.isEmpty())
        return {};

    WinsockUse winsock;
    if (! winsock.started)
        return {};

    ADDRINFOW hints {};
    hints.ai_family = AF_INET; // the OSC socket is an IPv4 socket
    hints.ai_socktype = SOCK_DGRAM;

    ADDRINFOW* info = nullptr;
    // The wide form: a host name in any script reaches the resolver as written.
    if (::GetAddrInfoW (host.toWideCharPointer(), nullptr, &hints, &info) != 0 || info == nullptr)
        return {};

    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*> (info->ai_addr);
    const bool ok = ::inet_ntop (AF_INET, &address->sin_addr, text, sizeof (text)) != nullptr;
    ::FreeAddrInfoW (info);
    return ok ? juce::String (text) : juce::String();
}

bool isIPv6Address (const juce::String& host)
{
    auto text = host.trim();
    if (text.startsWithChar ('[') && text.endsWithChar (']'))
        text = text.substring (1, text.length() - 1);
    text = text.upToFirstOccurrenceOf ("%", false, false); // a zone ("%eth0") names an interface

    WinsockUse winsock;
    in6_addr address {};
    return winsock.started && text.containsChar (':')
           && ::inet_pton (AF_INET6, text.toRawUTF8(), &address) == 1;
}
