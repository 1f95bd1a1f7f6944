#include "BeatPulse.h"
#include "log/EventLog.h"

#include <chrono>
#include <iostream>

BeatPulse::BeatPulse (Clock c)
    : clock (std::move (c))
{
}

BeatPulse::~BeatPulse()
{
    stop();
}

void BeatPulse::start()
{
    if (thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard (lock);
        exitRequested = false;
        changed = false;
        published = {};
    }
    try
    {
        thread = std::thread ([this] { run(); });
    }
    catch (const std::exception& e)
    {
        failed (juce::String ("the beat thread could not be started: ") + e.what());
    }
}

juce::String BeatPulse::getLastFailure() const
{
    const std::lock_guard<std::mutex> guard (failureLock);
    return lastFailure;
}

void BeatPulse::failed (const juce::String& what)
{
    {
        const std::lock_guard<std::mutex> guard (failureLock);
        lastFailure = what;
    }
    ++failures;
    eventlog::report ("link", "Beat messages: " + what);
}

void BeatPulse::stop()
{
    if (! thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard (lock);
        exitRequested = true;
    }
    wake.notify_all();
    thread.join();
}

void BeatPulse::publish (const std::array<feed::BeatGrid, 4>& grids)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        published = grids;
        changed = true;
    }
    wake.notify_all();
}

void BeatPulse::run()
{
    try
    {
        runLoop();
    }
    catch (const std::exception& e)
    {
        failed (juce::String ("the beat thread stopped: ") + e.what());
    }
    catch (...)
    {
        failed ("the beat thread stopped");
    }
}

void BeatPulse::runLoop()
{
    BeatPulseSchedule schedule;
    std::array<BeatPulseSchedule::Pulse, 4> due;
    std::unique_lock<std::mutex> guard (lock);

    while (! exitRequested)
    {
        if (changed)
        {
            for (int i = 0; i < 4; ++i)
                schedule.setGrid (i, published[(size_t) i]);
            changed = false;
        }

        const auto now = clock();
        const int count = schedule.takeDue (now, due);
        if (count > 0)
        {
            guard.unlock(); // the callback may queue messages; the tick must not wait for it
            for (int i = 0; i < count; ++i)
            {
                if (! onBeat)
                    continue;
                // One beat lost, never the thread (and with it the program).
                try
                {
                    onBeat (due[(size_t) i]);
                }
                catch (const std::exception& e)
                {
                    failed (juce::String ("a beat could not be sent: ") + e.what());
                }
                catch (...)
                {
                    failed ("a beat could not be sent");
                }
            }
            guard.lock();
            continue;
        }

        // Until the next beat, at most 100 ms (the tick publishes far more often anyway).
        const auto next = schedule.nextBeatAfter (now);
        const auto waitMicros = next < 0 ? 100000 : std::min<int64_t> (next - now, 100000);
        wake.wait_for (guard, std::chrono::microseconds (waitMicros),
                       [this] { return exitRequested || changed; });
    }
}
