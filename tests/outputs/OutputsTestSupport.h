#pragma once

#include "ChildProcessGuard.h"
#include "main/Settings.h"
#include "tests/support/FreeUdpPort.h"

#include <juce_core/juce_core.h>

namespace zvtest
{
/** Settings for a main component under test: the feed receiver on a free port, no frame
    publishing, no OSC. */
Settings testSettings();

/** Writes `s` as the settings file the next main component loads at construction, including
    its "audioDevice" text. */
void writeSettingsFile (const Settings& s);

/** Folder of this area's helper scripts (the source folder of tests/outputs). */
juce::File outputsTestScripts();
} // namespace zvtest
