#include "UdpPlatform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>

namespace feed
{
int lastSocketError() noexcept
{
    return errno;
}

void clearSocketError() noexcept
{
    errno = 0;
}

SocketErrorKind socketErrorKind (int error) noexcept
{
    if (error == EADDRINUSE)
        return SocketErrorKind::addressInUse;
    // The kernel's answer to a join while the interface has no address yet, or no route leads
    // to the group.
    if (error == ENODEV)
        return SocketErrorKind::noInterface;
    return SocketErrorKind::other;
}

juce::String socketErrorText (int error)
{
    if (error == 0)
        return {};
    const auto text = std::generic_category().message (error);
    return juce::String (juce::CharPointer_UTF8 (text.c_str()));
}

bool isIPv4Address (const juce::String& text)
{
    in_addr parsed {};
    return text.isNotEmpty() && ::inet_pton (AF_INET, text.toRawUTF8(), &parsed) == 1;
}

void prepareFeedSocket (juce::DatagramSocket& socket) noexcept
{
    if (socket.getRawSocketHandle() >= 0)
        ::fcntl (socket.getRawSocketHandle(), F_SETFD, FD_CLOEXEC);
}

void setPortShared (juce::DatagramSocket& socket, bool shared) noexcept
{
    // JUCE makes every socket's address reusable; without that option the port is exclusive.
    socket.setEnablePortReuse (shared);
}

int joinMulticastGroup (juce::DatagramSocket& socket, const char* group,
                        const juce::String& interfaceAddress) noexcept
{
    ip_mreq request {};
    if (::inet_pton (AF_INET, group, &request.imr_multiaddr) != 1)
        return EINVAL;

    request.imr_interface.s_addr = htonl (INADDR_ANY);
    if (interfaceAddress.isNotEmpty()
        && ::inet_pton (AF_INET, interfaceAddress.toRawUTF8(), &request.imr_interface) != 1)
        request.imr_interface.s_addr = htonl (INADDR_ANY);

    errno = 0;
    if (::setsockopt (socket.getRawSocketHandle(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request,
                      sizeof (request))
        == 0)
        return 0;
    return errno != 0 ? errno : EINVAL;
}
} // namespace feed
