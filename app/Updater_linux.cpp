#include "Updater.h"

#include <syslog.h>

#include <thread>

void startUpdater()
{
    // Without an application bundle there is nothing to update in place. The line goes to the
    // system log from a thread of its own: syslog() blocks while the log daemon is not reading
    // (its socket's queue full), and the message thread must stay free to answer a close request.
    try
    {
        std::thread (
            []
            {
                openlog ("ZorvaneViewerLite", LOG_PID, LOG_USER);
                syslog (LOG_NOTICE, "%s", "Sparkle: not running from an .app bundle, updater disabled");
                closelog();
            })
            .detach();
    }
    catch (...)
    {
        // No thread to spare: the line is left out rather than risk the message thread.
    }
}
