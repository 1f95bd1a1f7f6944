#pragma once

#include <winsock2.h>

/** Winsock must be started before a socket call that JUCE has not made first (a name lookup, a
    probe socket); each start is matched by a cleanup when this goes. */
struct WinsockUse
{
    WinsockUse()
    {
        WSADATA data {};
        started = ::WSAStartup (MAKEWORD (2, 2), &data) == 0;
    }
    ~WinsockUse()
    {
        if (started)
            ::WSACleanup();
    }
    WinsockUse (const WinsockUse&) = delete;
    WinsockUse& operator= (const WinsockUse&) = delete;

    bool started = false;
};
