#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** Counters of things that went wrong and were survived (datagrams that could not be handled,
    payloads dropped, workers started again...) reach the log: a line when one has risen, at most
    one a minute for each, with the total and the rise since the last line.

    [one thread: the update tick] */
class CounterLog
{
public:
    static constexpr juce::uint32 spacingMs = 60000;

    /** `what` names the counter ("datagrams that could not be handled"); `nowMs` is the
        wrapping millisecond counter. */
    void observe (const char* part, const juce::String& what, juce::uint64 value, juce::uint32 nowMs);

private:
    struct Seen
    {
        juce::uint64 written = 0;
        juce::uint32 lastMs = 0;
        bool any = false;
    };
    std::map<juce::String, Seen> seen;
};
