#include "WaveformGeometryLoader.h"

#include "feed/UnstoredWaveforms.h"
#include "log/EventLog.h"
#include "log/Troubles.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

bool buildWaveformGeometry (const WaveformIds& ids, WaveformGeometry& geometry)
{
    // Memory first: it never waits, and it holds only what could not be stored as a file.
    auto& memory = UnstoredWaveforms::getInstance();
    for (const auto* id : { &ids.primary, &ids.alternative })
        if (const auto bytes = memory.find (id->toStdString()))
            if (loadWaveformGeometry (bytes->data(), bytes->size(), geometry))
                return true;

    return loadWaveformGeometry (ids, geometry, 0.0f);
}

struct WaveformGeometryLoader::State
{
    struct Entry
    {
        enum class Kind
        {
            queued,
            building,
            built,
            failed
        };

        WaveformIds ids;
        Kind kind = Kind::queued;
        SharedWaveformGeometry geometry;
        juce::uint32 lastRequestMs = 0;
        juce::uint32 queuedAt = 0; // order of work: oldest request first
    };

    struct Worker
    {
        std::thread thread;
        bool busy = false;
        juce::uint32 busySinceMs = 0;
        juce::String job;   // primary identifier of the build in progress
        bool stuck = false; // left to finish its build alone; ends after it
        bool ended = false;
    };

    mutable std::mutex lock;
    std::condition_variable wake, workerEnded;
    std::map<juce::String, Entry> entries; // by primary identifier
    std::map<int, Worker> workers;         // by number
    juce::uint32 nextQueueNumber = 0;
    int nextWorkerNumber = 0;
    juce::uint32 lastStartMs = 0;
    bool exitRequested = false;
    int builds = 0, failedBuilds = 0, restarts = 0, startFailures = 0;
    bool running = false; // the last start succeeded

    Build build = buildWaveformGeometry;
    std::function<void()> beforeEachBuild;

    void forgetUnused (juce::uint32 now)
    {
        for (auto it = entries.begin(); it != entries.end();)
        {
            const bool stale = now - it->second.lastRequestMs > forgetAfterMs
                               && it->second.kind != Entry::Kind::building;
            it = stale ? entries.erase (it) : std::next (it);
        }
    }

    Entry* nextQueued()
    {
        Entry* next = nullptr;
        for (auto& [id, entry] : entries)
            if (entry.kind == Entry::Kind::queued
                && (next == nullptr || entry.queuedAt < next->queuedAt))
                next = &entry;
        return next;
    }

    void finishBuild (const juce::String& id, bool ok, SharedWaveformGeometry geometry)
    {
        if (auto it = entries.find (id);
            it != entries.end() && it->second.kind == Entry::Kind::building)
        {
            it->second.kind = ok ? Entry::Kind::built : Entry::Kind::failed;
            it->second.geometry = ok ? std::move (geometry) : nullptr;
        }
    }

    /** [message thread, lock held] Leaves workers stuck on one build, starts one when none is
        left to work, and forgets workers that have ended. */
    void lookAfterWorkers (const std::shared_ptr<State>& self, juce::uint32 now)
    {
        int working = 0, stuckCount = 0;
        bool leftOne = false;
        for (auto it = workers.begin(); it != workers.end();)
        {
            auto& w = it->second;
            if (w.ended)
            {
                if (w.thread.joinable())
                    w.thread.join(); // it has returned: this does not wait
                it = workers.erase (it);
                continue;
            }
            if (! w.stuck && w.busy && now - w.busySinceMs > maxBuildMs)
            {
                w.stuck = true; // its track waits for it; the others go to a new worker
                w.thread.detach();
                leftOne = true;
                eventlog::write ("loader", "Reading the waveform " + w.job + " did not finish within "
                                               + juce::String ((int) maxBuildMs / 1000) + " s: the other tracks go on");
            }
            (w.stuck ? stuckCount : working) += 1;
            ++it;
        }

        if (working > 0 || exitRequested || stuckCount >= maxStuckWorkers)
            return;
        if (! leftOne)
        {
            // The worker ended unexpectedly, or could not start. One that fails at once is not
            // restarted at every tick.
            if (now - lastStartMs < restartSpacingMs)
                return;
            ++restarts;
            eventlog::write ("loader", "Starting the waveform loader again (" + juce::String (restarts)
                                           + " restarts, " + juce::String (failedBuilds) + " failed builds so far)");
        }
        startWorker (self, now);
    }

    void startWorker (const std::shared_ptr<State>& self, juce::uint32 now)
    {
        const int number = nextWorkerNumber++;
        auto& w = workers[number];
        lastStartMs = now;
        try
        {
            w.thread = std::thread ([self, number] { self->workerMain (number); });
            if (startFailures > 0 && ! running)
                eventlog::write ("loader", "The waveform loader runs again");
            running = true;
            troubles::clear ("loader");
        }
        catch (const std::exception& e)
        {
            // No thread to spare now (the caller is the message thread: nothing may reach it).
            // Not marked working: the next request a second later tries again.
            workers.erase (number);
            ++startFailures;
            running = false;
            eventlog::report ("loader", "The waveform loader could not be started: " + juce::String (e.what())
                                            + " (tried again in a second)");
            troubles::raise ("loader", "Waveform loader not running");
        }
    }

    void workerMain (int number)
    {
        ::pthread_setname_np (::pthread_self(), "Waveform loader");
        try
        {
            work (number);
        }
        catch (...)
        {
            eventlog::write ("loader", "A waveform loader thread stopped on an exception");
        }

        const std::lock_guard<std::mutex> guard (lock);
        auto& me = workers[number];
        if (me.busy)
        {
            // Ended in the middle of a job: the job counts as failed and is tried again.
            ++failedBuilds;
            finishBuild (me.job, false, nullptr);
            me.busy = false;
        }
        me.ended = true;
        workerEnded.notify_all();
    }

    void work (int number)
    {
        std::unique_lock<std::mutex> held (lock);
        while (! exitRequested && ! workers[number].stuck)
        {
            auto* next = nextQueued();
            if (next == nullptr)
            {
                wake.wait_for (held, std::chrono::milliseconds (500));
                continue;
            }

            next->kind = Entry::Kind::building;
            const auto ids = next->ids;
            auto& me = workers[number];
            me.busy = true;
            me.busySinceMs = juce::Time::getMillisecondCounter();
            me.job = ids.primary;
            const auto buildOne = build;
            const auto hook = beforeEachBuild;
            held.unlock();

            if (hook)
                hook();

            // The file is read outside the lock: requests never wait for the disk.
            bool ok = false;
            SharedWaveformGeometry result;
            bool threw = false;
            try
            {
                auto geometry = std::make_shared<WaveformGeometry>();
                ok = buildOne (ids, *geometry);
                result = std::move (geometry);
            }
            catch (...)
            {
                ok = false;
                threw = true; // e.g. no memory for a huge track: tried again, like a missing file
                eventlog::write ("loader", "Building the waveform " + ids.primary + " failed (out of memory?): tried again");
            }

            held.lock();
            workers[number].busy = false;
            ++builds;
            failedBuilds += threw ? 1 : 0;
            finishBuild (ids.primary, ok, ok ? std::move (result) : nullptr);
        }
    }
};

WaveformGeometryLoader::WaveformGeometryLoader()
    : state (std::make_shared<State>())
{
    const std::lock_guard<std::mutex> guard (state->lock);
    state->startWorker (state, juce::Time::getMillisecondCounter());
}

WaveformGeometryLoader::~WaveformGeometryLoader()
{
    std::unique_lock<std::mutex> held (state->lock);
    state->exitRequested = true;
    state->wake.notify_all();

    const auto allDone = [this]
    {
        for (auto& [n, w] : state->workers)
            if (! w.stuck && ! w.ended)
                return false;
        return true;
    };
    state->workerEnded.wait_for (held, std::chrono::milliseconds (stopWaitMs), allDone);

    // A worker still reading a file that does not answer keeps the shared state alive.
    for (auto& [n, w] : state->workers)
        if (w.thread.joinable())
        {
            if (w.ended)
                w.thread.join();
            else
                w.thread.detach();
        }
}

void WaveformGeometryLoader::setBuild (Build build)
{
    const std::lock_guard<std::mutex> guard (state->lock);
    state->build = std::move (build);
}

void WaveformGeometryLoader::setBeforeEachBuild (std::function<void()> hook)
{
    const std::lock_guard<std::mutex> guard (state->lock);
    state->beforeEachBuild = std::move (hook);
}

bool WaveformGeometryLoader::stopWithin (int timeoutMs)
{
    std::unique_lock<std::mutex> held (state->lock);
    state->exitRequested = true;
    state->wake.notify_all();

    // A worker stuck in a file that does not answer holds only the shared state, which outlives
    // the loader: it does not keep the loader from being destroyed.
    return state->workerEnded.wait_for (held, std::chrono::milliseconds (juce::jmax (0, timeoutMs)),
                                        [this]
                                        {
                                            for (auto& [n, w] : state->workers)
                                                if (! w.stuck && ! w.ended)
                                                    return false;
                                            return true;
                                        });
}

SharedWaveformGeometry WaveformGeometryLoader::request (const WaveformIds& ids)
{
    const auto now = juce::Time::getMillisecondCounter();
    bool queued = false;
    SharedWaveformGeometry result;

    {
        const std::lock_guard<std::mutex> guard (state->lock);
        auto [it, isNew] = state->entries.try_emplace (ids.primary);
        auto& entry = it->second;
        entry.lastRequestMs = now;

        if (isNew || entry.kind == State::Entry::Kind::failed)
        {
            // A missing file is looked for again at every request, as the tick always did:
            // that is how a file written later is picked up.
            entry.ids = ids;
            entry.kind = State::Entry::Kind::queued;
            entry.queuedAt = state->nextQueueNumber++;
            queued = true;
        }
        else if (entry.kind == State::Entry::Kind::built)
        {
            result = entry.geometry;
        }

        state->forgetUnused (now);
        state->lookAfterWorkers (state, now);
    }

    if (queued)
        state->wake.notify_one();
    return result;
}

int WaveformGeometryLoader::getBuildCount() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->builds;
}

int WaveformGeometryLoader::getFailedBuildCount() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->failedBuilds;
}

int WaveformGeometryLoader::getWorkerRestartCount() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->restarts;
}

int WaveformGeometryLoader::getStartFailureCount() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->startFailures;
}

int WaveformGeometryLoader::getStuckWorkerCount() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    int stuck = 0;
    for (const auto& [n, w] : state->workers)
        stuck += (w.stuck && ! w.ended) ? 1 : 0;
    return stuck;
}
