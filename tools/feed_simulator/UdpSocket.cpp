/*
 * Wraps one non-blocking IPv4 UDP socket with POSIX calls. open creates it, bindAny optionally
 * makes it receive, and configureMulticast and setDestination choose where send goes. waitReadable
 * and receive then drain incoming datagrams. Setup errors come back as a message in the caller's
 * string, built from errno at the point of failure. send instead returns the raw errno, so the
 * caller decides how often to report it.
 */
#include "UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
std::string describe (const char* what)
{
    // This must run right after the failing call, before anything else can change errno.
    return std::string (what) + ": " + std::strerror (errno);
}
} // namespace

UdpSocket::~UdpSocket()
{
    if (fd >= 0)
        ::close (fd);
}

bool UdpSocket::open (std::string& error)
{
    // SOCK_NONBLOCK lets receive return at once when nothing waits, and SOCK_CLOEXEC keeps the
    // descriptor out of child processes.
    fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = describe ("cannot create a UDP socket");
        return false;
    }
    // Broadcast targets (e.g. --target 255.255.255.255) need this; harmless otherwise.
    const int on = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof (on));
    return true;
}

bool UdpSocket::bindAny (std::uint16_t port, std::string& error)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_ANY);
    address.sin_port = htons (port);
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        error = describe (("cannot bind UDP port " + std::to_string (port)).c_str());
        if (errno == EADDRINUSE)
            error += " (another program - a second simulator or a test - is using it; "
                     "choose another with --reply-port, or 0 to answer nothing)";
        return false;
    }
    return true;
}

bool UdpSocket::configureMulticast (const std::string& interfaceAddress, std::string& error)
{
    // Both options are passed as a single byte each.
    const unsigned char ttl = 1, loop = 1;
    if (::setsockopt (fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof (ttl)) != 0
        || ::setsockopt (fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof (loop)) != 0)
    {
        error = describe ("cannot configure multicast sending");
        return false;
    }
    if (! interfaceAddress.empty())
    {
        in_addr local {};
        // inet_pton returns 1 only for a valid dotted IPv4 address; host names are not resolved
        // here.
        if (::inet_pton (AF_INET, interfaceAddress.c_str(), &local) != 1)
        {
            error = "not an IPv4 address: " + interfaceAddress;
            return false;
        }
        if (::setsockopt (fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof (local)) != 0)
        {
            error = describe (("cannot send multicast through " + interfaceAddress).c_str());
            return false;
        }
    }
    return true;
}

bool UdpSocket::setDestination (const std::string& host, std::uint16_t port, std::string& error)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo (host.c_str(), nullptr, &hints, &found);
    // getaddrinfo reports failure through its return value, not errno, so gai_strerror describes
    // it.
    if (result != 0 || found == nullptr)
    {
        error = "cannot resolve '" + host + "': " + ::gai_strerror (result);
        return false;
    }
    // Only the first resolved IPv4 address is kept. The port is set separately because no service
    // was passed to getaddrinfo.
    std::memcpy (&destination, found->ai_addr, sizeof (destination));
    destination.sin_port = htons (port);
    ::freeaddrinfo (found);
    return true;
}

int UdpSocket::send (const Bytes& datagram)
{
    const auto sent =
        ::sendto (fd, datagram.data(), datagram.size(), 0,
                  reinterpret_cast<const sockaddr*> (&destination), sizeof (destination));
    // On this non-blocking socket, a full send buffer also comes back here as an errno instead of
    // blocking.
    return sent < 0 ? errno : 0;
}

bool UdpSocket::waitReadable (int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };
    // A timeout of 0 returns at once. revents is checked, so an error or hang-up alone does not
    // count as readable.
    return ::poll (&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0;
}

long UdpSocket::receive (std::uint8_t* buffer, size_t capacity, std::string& from)
{
    sockaddr_in sender {};
    socklen_t senderSize = sizeof (sender);
    const auto n =
        ::recvfrom (fd, buffer, capacity, 0, reinterpret_cast<sockaddr*> (&sender), &senderSize);
    // Every failure, including EAGAIN when nothing waits, becomes -1, which ends the caller's
    // drain loop.
    if (n < 0)
        return -1;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop (AF_INET, &sender.sin_addr, text, sizeof (text));
    // The port is converted from network byte order before it is formatted.
    from = std::string (text) + ":" + std::to_string (ntohs (sender.sin_port));
    return (long) n;
}
