#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace feedhealth
{
/** Writes the feed's story to the log: each change of the header line's state (opening,
    listening, no feed, cannot listen, cannot join: not every new rate) and each deck that starts
    or stops sending. [message thread: the update tick] */
class FeedHealthLog
{
public:
    /** `lineText`: the header's feed line now; `microsSinceLastDatagram`: per deck, -1 when
        never heard from. */
    void observe (const juce::String& lineText, const std::array<int64_t, 4>& microsSinceLastDatagram);

    /** The state a header text tells, as its leading words ("Listening", "No feed", ...). */
    static juce::String stateOf (const juce::String& lineText);

private:
    juce::String lastState;
    std::array<bool, 4> live {};
};
} // namespace feedhealth
