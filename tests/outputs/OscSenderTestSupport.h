#pragma once

// What the OSC sender's tests share: the injected clock and a wait for the sender's thread.

#include "outputs/OscSender.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace osctest
{
/** The injected clock: a millisecond count that moves only when the test moves it. */
struct TestClock
{
    std::shared_ptr<std::atomic<juce::uint32>> now =
        std::make_shared<std::atomic<juce::uint32>> (0);

    OscSender::Clock seam() const
    {
        return [n = now] { return n->load(); };
    }
    void set (juce::uint32 ms) { now->store (ms); }
};

/** Waits (up to 20 s) until `condition` holds; false when it never did. */
inline bool eventually (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}
} // namespace osctest
