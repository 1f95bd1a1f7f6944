#include "Updater.h"

#if ! (JUCE_MAC && ZV_HAS_SPARKLE)

#include <syslog.h>

void startUpdater()
{
    // Without an application bundle there is nothing to update in place.
    openlog ("ZorvaneViewerLite", LOG_PID, LOG_USER);
    syslog (LOG_NOTICE, "%s", "Sparkle: not running from an .app bundle, updater disabled");
    closelog();
}

#endif
