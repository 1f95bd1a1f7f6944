#include "ReceiveBuffer.h"
#include "log/EventLog.h"

#include <atomic>
#include <cstdio>
#include <sys/socket.h>

namespace feed
{
int enlargeReceiveBuffer (int handle, int bytes)
{
    if (handle < 0)
        return 0;
    ::setsockopt (handle, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof (bytes)); // capped, never fails
    int granted = 0;
    socklen_t size = sizeof (granted);
    if (::getsockopt (handle, SOL_SOCKET, SO_RCVBUF, &granted, &size) != 0)
        return 0;
    return granted;
}

void reportReceiveBuffer (int wanted, int granted)
{
    static std::atomic<bool> said { false };
    // The kernel reports twice the usable size.
    if (granted <= 0 || granted / 2 >= wanted || said.exchange (true))
        return;
    eventlog::report ("feed", "Feed receive buffer: asked for " + juce::String (wanted / 1024)
                                  + " KiB, the system granted " + juce::String (granted / 1024)
                                  + " KiB (raise it with: sysctl -w net.core.rmem_max="
                                  + juce::String (wanted) + ")");
}
} // namespace feed
