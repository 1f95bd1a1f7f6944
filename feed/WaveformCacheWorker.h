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
    deck's waveform is cached, and clears temporaries left by killed writes, on threads of its
    own, so that a slow, full or stalled disk (or something odd in the cache folder) never keeps
    the receive thread from reading the deck datagrams.

    A payload that cannot be stored (something that is not ours under its name, a folder that
    cannot be written) is kept in memory for the session (UnstoredWaveforms) when it is a
    waveform, and the reason is said once on standard error and in the log.

    Nothing holds up the other titles for long:
    - a question or a write that takes longer than `maxJobMs` (a file on a stalled network or
      USB disk) is left to its worker: its deck is answered "not cached", so its waveform is
      asked for, and that title's waveform is kept in memory rather than written; a new worker
      takes the other jobs (at most `maxStuckWorkers` are left so, then the jobs wait);
    - with `folderStalledAfterStuck` workers stuck at once the folder is taken as not responding:
      the header says "Cache folder not responding", nothing touches the disk (questions are
      answered from memory, waveforms kept there) until a stuck one returns;
    - a worker that ends unexpectedly, or whose thread cannot be started, is started again by a
      later call, at most once a second (counted, logged, and shown while none runs).

    Threads: the receiver thread calls store, check, answer, lookAfter and scanStaleTemporaries;
    none of them touches the disk or waits for a worker (each holds one lock for a few moves).
    The worker threads run the disk work and onWaveformCached. */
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

    static constexpr juce::uint32 maxJobMs = 3000;
    static constexpr int maxStuckWorkers = 4;
    static constexpr int folderStalledAfterStuck = 2;
    static constexpr juce::uint32 restartSpacingMs = 1000;

    using Store = std::function<CacheWriteResult (const std::string& identifier, const void* data,
                                                  size_t size, std::string* why)>;

    /** Whether a title's waveform is cached (isWaveformCached); tests stall it. */
    using Check = std::function<bool (const std::string& title)>;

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

    /** Replaces the question (tests stall it); set before anything is asked. */
    void setCheck (Check newCheck);

    /** [receiver thread] Leaves a worker stuck longer than `maxJobMs`, starts one when none
        works. Every other call does this too; the receiver also calls it at every pass, so a
        stuck write is noticed while no deck asks anything. */
    void lookAfter();

    /** Payloads dropped because the queue was full; jobs whose work threw; worker threads that
        could not be started; workers started again after one ended; jobs left stuck; whether
        the folder answers (any thread reads). */
    juce::uint64 payloadsDropped() const;
    juce::uint64 jobsFailed() const;
    juce::uint64 startFailures() const;
    juce::uint64 workerRestarts() const;
    juce::uint64 stuckJobs() const;
    bool folderResponding() const;

private:
    struct State;

    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (WaveformCacheWorker)
};

/** True when the waveform of a deck titled `title` is cached: a file that loads as a waveform
    under either of the title's names (a file that does not load counts as missing, so it is
    asked for again), or bytes kept in memory because they could not be stored. Touches the disk:
    [cache worker thread] (or a test). */
bool isWaveformCached (const std::string& title);
