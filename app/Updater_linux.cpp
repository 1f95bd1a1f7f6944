#include "Updater.h"

#include <syslog.h>

void startUpdater()
{
    // Without an application bundle there is nothing to update in place.
    openlog ("ZorvaneViewerLite", LOG_PID, LOG_USER);
    syslog (LOG_NOTICE, "%s", "Sparkle: not running from an .app bundle, updater disabled");
    closelog();
}
