#pragma once

#include "feed/WaveformId.h"

#include <juce_core/juce_core.h>

/** The waveform cache folder: "cache" in the program's application-data folder. Pure path
    computation: creates nothing. */
juce::File getWaveformCacheFolder();

/** The cache file of identifier `id` (the identifier is the whole file name). Pure path
    computation: touches no file. */
juce::File getWaveformCacheFile (const juce::String& id);

/** The cache file of a deck's waveform under either of its names: the primary name's file when
    it exists as a regular file, else the alternative's when that exists, else the primary's
    (which then does not exist). */
juce::File findWaveformCacheFile (const WaveformIds& ids);
