#include "HostResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

juce::String resolveHostIPv4 (const juce::String& host)
{
    if (host.isEmpty())
        return {};

    addrinfo hints {};
    hints.ai_family = AF_INET; // the OSC socket is an IPv4 socket
    hints.ai_socktype = SOCK_DGRAM;

    addrinfo* info = nullptr;
    if (getaddrinfo (host.toRawUTF8(), nullptr, &hints, &info) != 0 || info == nullptr)
        return {};

    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*> (info->ai_addr);
    const bool ok = inet_ntop (AF_INET, &address->sin_addr, text, sizeof (text)) != nullptr;
    freeaddrinfo (info);
    return ok ? juce::String (text) : juce::String();
}

bool isIPv6Address (const juce::String& host)
{
    auto text = host.trim();
    if (text.startsWithChar ('[') && text.endsWithChar (']'))
        text = text.substring (1, text.length() - 1);
    text = text.upToFirstOccurrenceOf ("%", false, false); // a zone ("%eth0") names an interface

    in6_addr address {};
    return text.containsChar (':') && inet_pton (AF_INET6, text.toRawUTF8(), &address) == 1;
}
