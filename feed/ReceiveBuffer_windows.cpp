#include "ReceiveBuffer.h"

#include <winsock2.h>

#include <atomic>
#include <cstdio>

namespace feed
{
int enlargeReceiveBuffer (int handle, int bytes)
{
    const auto socket = (SOCKET) handle;
    if (handle < 0 || socket == INVALID_SOCKET)
        return 0;
    ::setsockopt (socket, SOL_SOCKET, SO_RCVBUF, (const char*) &bytes, sizeof (bytes));
    int granted = 0;
    int size = sizeof (granted);
    if (::getsockopt (socket, SOL_SOCKET, SO_RCVBUF, (char*) &granted, &size) != 0)
        return 0;
    return granted; // Windows reports the usable size itself
}

void reportReceiveBuffer (int wanted, int granted)
{
    static std::atomic<bool> said { false };
    if (granted <= 0 || granted >= wanted || said.exchange (true))
        return;
    std::fprintf (stderr, "Feed receive buffer: asked for %d KiB, the system granted %d KiB\n",
                  wanted / 1024, granted / 1024);
}
} // namespace feed
