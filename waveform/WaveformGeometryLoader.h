#pragma once

#include "feed/WaveformId.h"
#include "waveform/WaveformGeometry.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>

/** A finished waveform geometry, never changed after it is built, shared by everything that draws
    the same track (a deck's view and the compositor hold the same object). */
using SharedWaveformGeometry = std::shared_ptr<const WaveformGeometry>;

/** Builds waveform geometry from cache files on a worker thread of its own, once per track, and
    hands the finished geometry to every caller that asks for that track.

    Threads: `request` may be called from any thread (here the message thread, by the update
    tick's calls into the views and the compositor); it never touches the disk and holds the lock
    only to look at and queue entries. The worker thread reads files outside the lock and stores
    each result under it. */
class WaveformGeometryLoader
{
public:
    WaveformGeometryLoader();
    /** Stops the worker; a build in progress is finished first. */
    ~WaveformGeometryLoader();

    /** The geometry of the deck's waveform (cached under either of its names) when it has been
        built; nullptr while it is being built, or when the file is missing or unreadable: a build
        is then queued, so a later call returns it once the file has arrived. Returns at once. */
    SharedWaveformGeometry request (const WaveformIds& ids);

    /** Quitting: asks the worker to stop and waits at most `timeoutMs` for it. Returns false
        while it is still inside a file read (a stalled disk): this loader must then stay alive
        as long as the process does, since the worker still uses it. */
    bool stopWithin (int timeoutMs);

    /** Geometries built from files so far (successful or not); for tests and measurements. */
    int getBuildCount() const;

    /** An entry not requested for this long is forgotten (its geometry lives on in whoever
        still draws it), so the loader holds only the tracks on the decks. */
    static constexpr juce::uint32 forgetAfterMs = 2000;

private:
    struct Entry
    {
        enum class State
        {
            queued,
            building,
            built,
            failed
        };

        WaveformIds ids;
        State state = State::queued;
        SharedWaveformGeometry geometry;
        juce::uint32 lastRequestMs = 0;
        juce::uint32 queuedAt = 0; // order of work: oldest request first
    };

    class Worker;

    void work();
    void forgetUnused (juce::uint32 now);

    mutable std::mutex lock;
    std::map<juce::String, Entry> entries; // by primary identifier
    juce::uint32 nextQueueNumber = 0;
    int builds = 0;

    juce::WaitableEvent wakeUp;
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE (WaveformGeometryLoader)
};
