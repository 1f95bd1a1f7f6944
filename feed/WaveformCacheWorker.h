#pragma once

#include "feed/ChunkReassembly.h"
#include "feed/WaveformCacheWriter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

/** The feed's disk side: stores completed waveform payloads as cache files, answers whether a
    deck's waveform is cached, and clears temporaries left by killed writes, on a thread of its
    own, so that a slow, full or stalled disk (or something odd in the cache folder) never keeps
    the receive thread from reading the deck datagrams.

    A payload that cannot be stored (something that is not ours under its name, a folder that
    cannot be written) is kept in memory for the session (UnstoredWaveforms) when it is a
    waveform, and the reason is said once on standard error.

    Threads: the receiver thread calls store, check, answer and scanStaleTemporaries; none of
    them touches the disk or waits for the worker (each holds one lock for a few moves). The
    worker thread runs the disk work and onWaveformCached. If the worker ends unexpectedly, the
    next call from the receiver starts a new one. */
class WaveformCacheWorker
{
public:
    /** Payloads waiting to be stored: beyond these, a new one is dropped (and asked for again by
        the request passes, since its file is still missing). */
    static constexpr size_t maxQueuedPayloads = 4;
    static constexpr size_t maxQueuedBytes = 64u * 1024 * 1024;

    /** How long the destructor waits for a job in progress before leaving the worker to finish
        it alone (a write to a stalled disk may never end). */
    static constexpr int stopWaitMs = 2000;

    using Store = std::function<CacheWriteResult (const std::string& identifier, const void* data,
                                                  size_t size, std::string* why)>;

    WaveformCacheWorker();
    ~WaveformCacheWorker();

    /** [receiver thread] Queues a completed payload; false (and the payload is dropped) when the
        queue is full. */
    bool store (ChunkReassembly::Completed&& completed);

    /** [receiver thread] Asks whether the waveform of deck `deckIndex` (0-3) titled `title` is
        cached, on disk under either of the title's names or in memory. Replaces a question
        about the same deck that is still open. */
    void check (int deckIndex, const std::string& title);

    /** [receiver thread] The answer to the last check of this deck, once it is there and still
        about `title`: true when cached. */
    std::optional<bool> answer (int deckIndex, const std::string& title);

    /** [receiver thread] Asks for one pass over the cache folder that removes old temporaries. */
    void scanStaleTemporaries();

    /** Called on the worker thread after a cache file is written. Set while nothing is stored. */
    void setOnWaveformCached (std::function<void()> callback);

    /** Replaces the file writer (tests stall it); set before anything is stored. */
    void setStore (Store newStore);

    /** Payloads dropped because the queue was full; jobs whose work threw (any thread reads). */
    juce::uint64 payloadsDropped() const;
    juce::uint64 jobsFailed() const;

private:
    struct State;
    void ensureRunning();

    std::shared_ptr<State> state;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (WaveformCacheWorker)
};

/** True when the waveform of a deck titled `title` is cached: a file that loads as a waveform
    under either of the title's names (a file that does not load counts as missing, so it is
    asked for again), or bytes kept in memory because they could not be stored. Touches the disk:
    [cache worker thread] (or a test). */
bool isWaveformCached (const std::string& title);
