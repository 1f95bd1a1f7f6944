#pragma once

#include "feed/WaveformId.h"
#include "waveform/WaveformGeometry.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** A finished waveform geometry, never changed after it is built, shared by everything that draws
    the same track (a deck's view and the compositor hold the same object). */
using SharedWaveformGeometry = std::shared_ptr<const WaveformGeometry>;

/** Builds waveform geometry from cache files (or from a waveform kept in memory because it could
    not be stored) on worker threads of its own, once per track, and hands the finished geometry
    to every caller that asks for that track.

    Nothing stops the loads for the night:
    - a build that throws (a failed allocation for a huge track) counts as failed, so the track is
      tried again at the next request, like a missing file;
    - a worker that ended unexpectedly, or whose thread could not be started, is started again
      by a later request (at most once a second; a failed start is logged and shown, and never
      reaches the caller);
    - a build that takes longer than `maxBuildMs` (a file on a stalled network or USB disk) is
      left to finish alone: its track waits for it, and a new worker takes the other tracks (at
      most `maxStuckWorkers` are left waiting so, then the loads wait for one of them).

    Threads: `request` may be called from any thread (here the message thread, by the update
    tick's calls into the views and the compositor); it never touches the disk and holds the lock
    only to look at and queue entries and to look after the workers. The workers read files
    outside the lock and store each result under it. */
class WaveformGeometryLoader
{
public:
    WaveformGeometryLoader();
    /** Stops the workers; waits at most `stopWaitMs` for a build in progress, then leaves it
        (a stuck worker keeps the loader's shared state alive until it ends). */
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

    /** Builds that threw, workers that ended unexpectedly (or were tried again after a failed
        start), worker threads that could not be started, workers left on a stuck build. */
    int getFailedBuildCount() const;
    int getWorkerRestartCount() const;
    int getStartFailureCount() const;
    int getStuckWorkerCount() const;

    /** An entry not requested for this long is forgotten (its geometry lives on in whoever
        still draws it), so the loader holds only the tracks on the decks. */
    static constexpr juce::uint32 forgetAfterMs = 2000;

    static constexpr juce::uint32 maxBuildMs = 3000;
    static constexpr int maxStuckWorkers = 4;
    static constexpr juce::uint32 restartSpacingMs = 1000;
    static constexpr int stopWaitMs = 2000;

    /** Replaces the build (tests make it throw or stall); call before the first request. */
    using Build = std::function<bool (const WaveformIds&, WaveformGeometry&)>;
    void setBuild (Build build);

    /** Tests: called by a worker before each build, outside the build's own protection, so a
        throw ends the worker as an unexpected failure would. */
    void setBeforeEachBuild (std::function<void()> hook);

private:
    struct State;
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (WaveformGeometryLoader)
};

/** The geometry of a deck's waveform: from a waveform kept in memory because it could not be
    stored, else from the cache file that loads under either name. [worker threads] */
bool buildWaveformGeometry (const WaveformIds& ids, WaveformGeometry& geometry);
