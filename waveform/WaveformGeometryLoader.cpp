#include "WaveformGeometryLoader.h"

class WaveformGeometryLoader::Worker : public juce::Thread
{
public:
    explicit Worker (WaveformGeometryLoader& o)
        : juce::Thread ("Waveform loader")
        , owner (o)
    {
    }

    void run() override { owner.work(); }

private:
    WaveformGeometryLoader& owner;
};

WaveformGeometryLoader::WaveformGeometryLoader()
    : worker (std::make_unique<Worker> (*this))
{
    worker->startThread();
}

WaveformGeometryLoader::~WaveformGeometryLoader()
{
    worker->signalThreadShouldExit();
    wakeUp.signal();
    worker->stopThread (-1); // a file read in progress ends by itself
}

bool WaveformGeometryLoader::stopWithin (int timeoutMs)
{
    worker->signalThreadShouldExit();
    wakeUp.signal();
    return worker->waitForThreadToExit (timeoutMs);
}

SharedWaveformGeometry WaveformGeometryLoader::request (const WaveformIds& ids)
{
    const auto now = juce::Time::getMillisecondCounter();
    bool queued = false;
    SharedWaveformGeometry result;

    {
        const std::lock_guard<std::mutex> guard (lock);
        auto [it, isNew] = entries.try_emplace (ids.primary);
        auto& entry = it->second;
        entry.lastRequestMs = now;

        if (isNew || entry.state == Entry::State::failed)
        {
            // A missing file is looked for again at every request, as the tick always did:
            // that is how a file written later is picked up.
            entry.ids = ids;
            entry.state = Entry::State::queued;
            entry.queuedAt = nextQueueNumber++;
            queued = true;
        }
        else if (entry.state == Entry::State::built)
        {
            result = entry.geometry;
        }

        forgetUnused (now);
    }

    if (queued)
        wakeUp.signal();
    return result;
}

int WaveformGeometryLoader::getBuildCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return builds;
}

void WaveformGeometryLoader::forgetUnused (juce::uint32 now)
{
    for (auto it = entries.begin(); it != entries.end();)
    {
        const bool stale = now - it->second.lastRequestMs > forgetAfterMs
                           && it->second.state != Entry::State::building;
        it = stale ? entries.erase (it) : std::next (it);
    }
}

void WaveformGeometryLoader::work()
{
    while (! worker->threadShouldExit())
    {
        WaveformIds ids;
        bool found = false;
        {
            const std::lock_guard<std::mutex> guard (lock);
            Entry* next = nullptr;
            for (auto& [id, entry] : entries)
                if (entry.state == Entry::State::queued
                    && (next == nullptr || entry.queuedAt < next->queuedAt))
                    next = &entry;

            if (next != nullptr)
            {
                next->state = Entry::State::building;
                ids = next->ids;
                found = true;
            }
        }

        if (! found)
        {
            wakeUp.wait (500);
            continue;
        }

        // The file is read outside the lock: requests never wait for the disk.
        auto geometry = std::make_shared<WaveformGeometry>();
        const bool ok = loadWaveformGeometry (ids, *geometry, 0.0f);

        const std::lock_guard<std::mutex> guard (lock);
        ++builds;
        if (auto it = entries.find (ids.primary); it != entries.end())
        {
            it->second.state = ok ? Entry::State::built : Entry::State::failed;
            it->second.geometry = ok ? std::move (geometry) : nullptr;
        }
    }
}
