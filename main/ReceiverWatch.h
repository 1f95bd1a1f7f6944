#pragma once

#include <juce_core/juce_core.h>

/** Decides when the update tick starts the feed receiver thread again.

    Two cases. reload() asked the thread to stop and it did not within its time limit (a restart
    is pending): the first tick that finds it stopped starts it with the new settings. Or the
    thread ended without being asked (an exception that escaped its loop ends a JUCE thread
    silently): it is started again within a second, but not more often than once a second, so a
    receiver that fails at once cannot keep the message thread busy restarting it.
    [message thread] Times are the wrapping millisecond counter. */
class ReceiverWatch
{
public:
    static constexpr juce::uint32 restartSpacingMs = 1000;

    /** Tells it the receiver was (re)started at `nowMs`. */
    void started (juce::uint32 nowMs)
    {
        lastStartMs = nowMs;
        everStarted = true;
    }

    /** True when the tick must start the receiver now; the caller then starts it and calls
        started(). `running`: the thread runs; `restartPending`: reload() could not stop it. */
    bool shouldRestart (bool running, bool restartPending, juce::uint32 nowMs) const
    {
        if (running)
            return false;
        if (restartPending || ! everStarted)
            return true;
        return (juce::uint32) (nowMs - lastStartMs) >= restartSpacingMs;
    }

private:
    juce::uint32 lastStartMs = 0;
    bool everStarted = false;
};
