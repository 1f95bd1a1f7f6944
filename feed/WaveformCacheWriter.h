#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

/** Stores a received waveform as its cache file.

    [cache worker thread] The identifier comes from the network: only a plain identifier (32
    lower-case hex digits) is used as a file name. The bytes are first written to a hidden
    temporary file in the cache folder, flushed and closed, then renamed into place, so the
    update tick (which polls for the file) never reads a half-written one. An existing regular
    file under that name is left untouched, except one that does not load as a waveform
    (isReadableWaveformFile), which a payload that does load replaces. Anything that is not a
    regular file (a folder, a FIFO, a link) was not written by us and is never replaced. The final
    rename never replaces a file that appeared while the bytes were written. */
enum class CacheWriteResult
{
    written,
    alreadyExists,
    refusedIdentifier,
    blocked, // something that is not a regular file sits under the name: left alone
    failed   // folder or file could not be created or written; nothing is left behind
};

/** `why`, when given, receives a sentence saying why a `blocked` or `failed` write could not
    store the bytes. */
CacheWriteResult writeWaveformCacheFile (const std::string& identifier, const void* data,
                                         size_t size, std::string* why = nullptr);

/** [cache worker thread] Deletes temporary cache files older than `olderThanMs` that a program
    killed mid-write left in the cache folder (regular files only). */
void removeStaleCacheTemporaries (juce::int64 olderThanMs);
