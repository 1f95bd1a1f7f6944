#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zvtest
{
/** Counts the repaint requests of the component it is attached to (not its paints: other
    windows on a shared display can expose and repaint it at any time). A repaint of anything
    beneath the component reaches it too. It takes the component's drawing over, so attach it
    only where the pixels do not matter. */
struct RepaintCounter : juce::CachedComponentImage
{
    int count = 0;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}
};

/** Attaches a new counter to `c`, which owns it from then on; the count starts at zero. */
inline RepaintCounter& attachRepaintCounter (juce::Component& c)
{
    auto* counter = new RepaintCounter();
    c.setCachedComponentImage (counter);
    counter->count = 0; // attaching repaints once
    return *counter;
}
} // namespace zvtest
