#pragma once

#include "outputs/BeatPulseSchedule.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/** A thread that calls `onBeat` at the time each deck's beat falls, from the beat grids the
    update tick publishes: beat messages follow the beat estimate, not the 14 ms tick.

    Hand-over: `publish` (message thread) copies the four grids under `lock` and wakes the thread;
    the thread copies them out under the same lock and sleeps until the next beat or the next
    publication. `onBeat` runs on the pulse thread; assign it before `start` and leave it alone
    while the thread runs. Times are microseconds on the feed's arrival-stamp clock.

    A beat callback that throws costs that one beat: the failure is caught, counted and kept
    for the status line, and the next beats are given as before. A thread that cannot be
    started is counted the same way, and tried again by the next `start`. */
class BeatPulse
{
public:
    using Clock = std::function<int64_t()>;

    explicit BeatPulse (Clock clock);
    ~BeatPulse();

    std::function<void (const BeatPulseSchedule::Pulse&)> onBeat;

    /** [message thread] Starts the thread (no-op while it runs). Beats start with the next
        publication. */
    void start();

    /** [message thread] Stops the thread and waits for it (it never blocks for long). */
    void stop();

    bool isRunning() const { return thread.joinable(); }

    /** [any thread] Beat callbacks that threw, plus threads that could not be started. */
    int getFailures() const { return failures.load(); }

    /** [any thread] What the latest failure said; empty while there was none. */
    juce::String getLastFailure() const;

    /** [message thread] The decks' current grids, deck 1 first. */
    void publish (const std::array<feed::BeatGrid, 4>& grids);

private:
    void run();
    void runLoop();
    void failed (const juce::String& what);

    const Clock clock;
    std::mutex lock;
    std::condition_variable wake;
    bool exitRequested = false;
    bool changed = false;
    std::array<feed::BeatGrid, 4> published {};
    std::thread thread;

    std::atomic<int> failures { 0 };
    mutable std::mutex failureLock;
    juce::String lastFailure;
};
