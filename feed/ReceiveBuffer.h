#pragma once

/** The feed socket's receive buffer.

    JUCE leaves a datagram socket with 64 KiB, a few dozen datagrams: any pause of the receive
    thread (the scheduler, a burst of waveform chunks) loses deck datagrams. We ask for a few MiB.
    Linux caps the request at net.core.rmem_max (212992 bytes on a stock Debian kernel) and
    reports twice what it allows (half is its own bookkeeping); Windows grants it and reports it
    as it is. One implementation per platform (ReceiveBuffer_posix.cpp, _windows.cpp). */
namespace feed
{
constexpr int wantedReceiveBufferBytes = 4 * 1024 * 1024;

/** Asks for `bytes` of receive buffer on the socket `handle` and returns what the system granted
    (as getsockopt reports it), or 0 when it cannot tell. */
int enlargeReceiveBuffer (int handle, int bytes);

/** Says once per process, in the log and on standard error, when the grant is below the wish
    (and on Linux how to raise the cap). */
void reportReceiveBuffer (int wanted, int granted);
} // namespace feed
