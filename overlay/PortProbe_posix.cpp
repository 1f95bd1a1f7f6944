/*
 * Finds out on POSIX systems whether a server could bind an IPv4 TCP address and port. It binds a
 * fresh socket without ever listening, turns errno into a PortProbe outcome, and closes the socket
 * on every path once it has been opened.
 */
#include "PortProbe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace overlay
{
PortProbe probeTcpPort (const juce::String& address, int port)
{
    PortProbe probe;
    // SOCK_CLOEXEC keeps the socket out of any process started while it is open.
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        probe.outcome = PortProbe::Outcome::other;
        probe.systemText = std::strerror (errno);
        return probe;
    }
    // SO_REUSEADDR lets the bind succeed past this machine's own closing connections, which would
    // otherwise report the port taken.
    const int on = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons ((uint16_t) port);
    inet_pton (AF_INET, address.toRawUTF8(), &sa.sin_addr);
    if (::bind (fd, (sockaddr*) &sa, sizeof (sa)) != 0)
    {
        const auto e = errno;
        // EACCES is how a low port refused to an unprivileged process shows up.
        probe.outcome = e == EADDRINUSE      ? PortProbe::Outcome::taken
                        : e == EADDRNOTAVAIL ? PortProbe::Outcome::addressNotHere
                        : e == EACCES        ? PortProbe::Outcome::needsPrivileges
                                             : PortProbe::Outcome::other;
        probe.systemText = std::strerror (e);
    }
    ::close (fd);
    return probe;
}
} // namespace overlay
