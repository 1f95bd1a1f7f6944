#pragma once

#include "Datagrams.h"

#include <netinet/in.h>

#include <string>

/** One IPv4 UDP socket (POSIX), closed on destruction. Used for everything the simulator sends
    and, when bound to the reply port, for the hello and requests it receives. */
class UdpSocket
{
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket (const UdpSocket&) = delete;
    UdpSocket& operator= (const UdpSocket&) = delete;

    /** Creates the socket, non-blocking. */
    bool open (std::string& error);

    /** Binds to every local address at `port` (no address reuse: a port in use is an error). */
    bool bindAny (std::uint16_t port, std::string& error);

    /** Multicast sends stay on this host's network (TTL 1), are looped back to local listeners
        and leave through `interfaceAddress` (the system's choice when empty). */
    bool configureMulticast (const std::string& interfaceAddress, std::string& error);

    /** Resolves `host` (a name or dotted address) as the destination of `send`. */
    bool setDestination (const std::string& host, std::uint16_t port, std::string& error);

    /** Sends one datagram to the destination. Returns 0 or the errno of a failed send. */
    int send (const Bytes& datagram);

    /** Waits up to `timeoutMs` for a datagram; false on timeout, interruption or error. */
    bool waitReadable (int timeoutMs);

    /** Reads one waiting datagram without blocking; returns its size, or -1 when none waits.
        `from` receives the sender as "a.b.c.d:port". */
    long receive (std::uint8_t* buffer, size_t capacity, std::string& from);

private:
    int fd = -1;
    sockaddr_in destination {};
};
