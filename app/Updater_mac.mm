// macOS: Sparkle when the framework is found (ZV_HAS_SPARKLE), else one line to the system log.
#include "Updater.h"

#if ZV_HAS_SPARKLE

#import <Foundation/Foundation.h>
#import <Sparkle/Sparkle.h>
#include <os/log.h>

namespace
{
// Set once and never released: the updater runs for the life of the process.
SPUStandardUpdaterController* updaterController = nil;
}

void startUpdater()
{
    NSString* bundlePath = [[NSBundle mainBundle] bundlePath];
    if ([bundlePath hasSuffix:@".app"])
    {
        updaterController = [[SPUStandardUpdaterController alloc] initWithStartingUpdater:YES
                                                                          updaterDelegate:nil
                                                                       userDriverDelegate:nil];
        return;
    }
    os_log (OS_LOG_DEFAULT, "Sparkle: not running from an .app bundle, updater disabled");
}

#else

#include <os/log.h>

void startUpdater()
{
    os_log (OS_LOG_DEFAULT, "Sparkle: not running from an .app bundle, updater disabled");
}

#endif
