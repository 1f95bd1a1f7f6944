#pragma once

#include "log/LogLine.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>

/** One event as a caller handed it over: stamped when it happened, formatted by the writer. */
struct LogEvent
{
    LogTime time;
    std::string part;
    std::string text;
};

/** A bounded queue of events from any number of threads to one reader, without a lock: a push
    that finds the queue full drops the event and counts it, so no caller ever waits for the
    reader (or the disk behind it). A fixed ring of slots, each with a sequence number that says
    whose turn it is (Vyukov's bounded queue).

    Threads: push and dropped from any thread; pop from one thread at a time. */
class EventQueue
{
public:
    /** `capacity` is rounded up to a power of two. */
    explicit EventQueue (size_t capacity);

    /** [any thread] False (and counted) when full. */
    bool push (LogEvent&& event);

    /** [the reader] False when empty. */
    bool pop (LogEvent& event);

    /** [any thread] Events dropped since the start. */
    juce::uint64 dropped() const { return droppedCount.load (std::memory_order_relaxed); }

private:
    struct Slot
    {
        std::atomic<size_t> sequence { 0 };
        LogEvent event;
    };

    std::unique_ptr<Slot[]> slots;
    size_t mask = 0;
    alignas (64) std::atomic<size_t> enqueuePosition { 0 };
    alignas (64) size_t dequeuePosition = 0;
    std::atomic<juce::uint64> droppedCount { 0 };

    JUCE_DECLARE_NON_COPYABLE (EventQueue)
};
