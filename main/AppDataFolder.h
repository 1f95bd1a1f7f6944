#pragma once

#include <juce_core/juce_core.h>

/** The program's own folder, "Application Support/ZorvaneViewer" under the user's
    application-data folder: it holds the settings file and the waveform cache folder. The only
    place that names it. Pure path computation: creates nothing. */
juce::File getAppDataFolder();
