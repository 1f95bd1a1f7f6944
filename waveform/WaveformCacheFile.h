#pragma once

#include "feed/WaveformId.h"
#include "waveform/CacheFileOpen.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The waveform cache folder: "cache" in the program's application-data folder. Pure path
    computation: creates nothing. */
juce::File getWaveformCacheFolder();

/** The cache file of identifier `id` (the identifier is the whole file name). Pure path
    computation: touches no file. */
juce::File getWaveformCacheFile (const juce::String& id);
