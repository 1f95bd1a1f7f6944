/*
 * Logs a counter, keyed by part and name, only when it has risen above its last written value and
 * spacingMs has passed since its last line. The unsigned subtraction of nowMs stays right when the
 * counter wraps.
 */
#include "CounterLog.h"

#include "log/EventLog.h"

void CounterLog::observe (const char* part, const juce::String& what, juce::uint64 value,
                          juce::uint32 nowMs)
{
    auto& s = seen[juce::String (part) + "/" + what];
    if (value <= s.written || (s.any && nowMs - s.lastMs < spacingMs))
        return;
    eventlog::write (part, what + ": " + juce::String ((juce::int64) value) + " so far (+"
                               + juce::String ((juce::int64) (value - s.written)) + ")");
    s.written = value;
    s.lastMs = nowMs;
    s.any = true;
}
