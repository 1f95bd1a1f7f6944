#include "ReceiveBuffer.h"
#include "log/EventLog.h"

#include <winsock2.h>

#include <atomic>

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
    // A windowed program has no standard error here: the day log is where the user finds it.
    eventlog::report ("feed", "Feed receive buffer: asked for " + juce::String (wanted / 1024)
                                  + " KiB, the system granted " + juce::String (granted / 1024) + " KiB");
}
} // namespace feed
