#include "FeedHealthLog.h"

#include "log/EventLog.h"
#include "main/FeedHealth.h"

namespace feedhealth
{
juce::String FeedHealthLog::stateOf (const juce::String& lineText)
{
    for (const char* state : { "Listening", "No feed", "Cannot listen", "Cannot join", "Opening" })
        if (lineText.startsWith (state))
            return state;
    return lineText;
}

void FeedHealthLog::observe (const juce::String& lineText,
                             const std::array<int64_t, 4>& microsSinceLastDatagram)
{
    const auto state = stateOf (lineText);
    // "No feed" only once the line says so (3 s): a gap of a moment is not an event.
    if (lineText.isNotEmpty() && state != lastState)
    {
        lastState = state;
        eventlog::write ("feed", lineText);
    }

    for (size_t i = 0; i < live.size(); ++i)
    {
        const auto since = microsSinceLastDatagram[i];
        const bool nowLive = deckIsLive (since);
        if (nowLive == live[i])
            continue;
        live[i] = nowLive;
        const auto deck = "Deck " + juce::String ((int) i + 1);
        eventlog::write ("feed", nowLive ? deck + " is sending"
                                         : deck + " has sent nothing for "
                                               + juce::String (since / 1000000) + " s");
    }
}
} // namespace feedhealth
