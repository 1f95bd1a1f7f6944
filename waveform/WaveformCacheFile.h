#pragma once

#include "feed/WaveformId.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The waveform cache folder: "cache" in the program's application-data folder. Pure path
    computation: creates nothing. */
juce::File getWaveformCacheFolder();

/** The cache file of identifier `id` (the identifier is the whole file name). Pure path
    computation: touches no file. */
juce::File getWaveformCacheFile (const juce::String& id);

/** Opens a cache entry for reading only when it is a regular file (a link to one counts); a
    folder, a FIFO, a socket or a device under a cache name gives nullptr without waiting.

    Anyone can put anything in the cache folder, and opening a FIFO for reading waits for a
    writer that never comes: the entry is checked before the open, opened without blocking, and
    checked again on the open descriptor (it may have been swapped in between). Reading a regular
    file can still be slow (a stalled network or USB disk), so callers read on a worker thread
    that may be abandoned, never on the receive or message thread. */
std::unique_ptr<juce::InputStream> openCacheEntry (const juce::File& file);

/** True when something that is not a regular file (not following links: a folder, a FIFO, a
    link, a device) is at `file`'s path. Such entries are not ours: the cache never writes them,
    so it never replaces or deletes them either. */
bool isForeignCacheEntry (const juce::File& file);
