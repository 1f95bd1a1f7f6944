/*
 * Sets up a Vyukov ring: slot i starts with sequence i. A push at position p needs sequence p and
 * stores p+1. A pop at d needs d+1 and stores d+size, which frees the slot for the next lap.
 */
#include "EventQueue.h"

EventQueue::EventQueue (size_t capacity)
{
    // A capacity of 5 becomes 8; 0 or 1 becomes 2, the smallest size, so `mask` works as a modulo.
    size_t size = 2;
    while (size < capacity)
        size *= 2;
    slots.reset (new Slot[size]);
    mask = size - 1;
    for (size_t i = 0; i < size; ++i)
        slots[i].sequence.store (i, std::memory_order_relaxed);
}

bool EventQueue::push (LogEvent&& event)
{
    auto position = enqueuePosition.load (std::memory_order_relaxed);
    for (;;)
    {
        auto& slot = slots[position & mask];
        const auto sequence = slot.sequence.load (std::memory_order_acquire);
        // Zero means the slot is free at this position. Below zero, the slot still holds an event
        // from one lap back, so the queue is full. Above zero, another producer has already taken
        // this position.
        const auto difference = (std::ptrdiff_t) sequence - (std::ptrdiff_t) position;
        if (difference == 0)
        {
            // When the exchange fails it reloads `position`, and the loop tries again at the new
            // position.
            if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                slot.event = std::move (event);
                // The release store publishes the moved event to pop's acquire load.
                slot.sequence.store (position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
        {
            droppedCount.fetch_add (1, std::memory_order_relaxed);
            return false;
        }
        else
            position = enqueuePosition.load (std::memory_order_relaxed);
    }
}

bool EventQueue::pop (LogEvent& event)
{
    auto& slot = slots[dequeuePosition & mask];
    const auto sequence = slot.sequence.load (std::memory_order_acquire);
    // Negative means no producer has published this slot for this lap yet.
    if ((std::ptrdiff_t) sequence - (std::ptrdiff_t) (dequeuePosition + 1) < 0)
        return false;
    event = std::move (slot.event);
    slot.event = {};
    slot.sequence.store (dequeuePosition + mask + 1, std::memory_order_release);
    ++dequeuePosition;
    return true;
}
