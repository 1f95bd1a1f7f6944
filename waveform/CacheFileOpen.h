#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The cache folder's entries as the system sees them. One implementation per platform
// (CacheFileOpen_posix.cpp, CacheFileOpen_windows.cpp); paths go to the system in its own
// encoding (UTF-8 on POSIX, UTF-16 on Windows), so any user or folder name works.

/** Opens a cache entry for reading only when it is a regular file (a link to one counts); a
    folder, a FIFO, a socket or a device under a cache name gives nullptr without waiting.

    Anyone can put anything in the cache folder, and opening a FIFO for reading waits for a
    writer that never comes: the entry is checked before the open, opened without blocking, and
    checked again on the open handle (it may have been swapped in between). Reading a regular
    file can still be slow (a stalled network or USB disk), so callers read on a worker thread
    that may be abandoned, never on the receive or message thread. */
std::unique_ptr<juce::InputStream> openCacheEntry (const juce::File& file);

/** True when something that is not a regular file (not following links: a folder, a FIFO, a
    link, a device) is at `file`'s path. Such entries are not ours: the cache never writes them,
    so it never replaces or deletes them either. */
bool isForeignCacheEntry (const juce::File& file);
