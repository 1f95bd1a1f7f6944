#pragma once

#include <juce_core/juce_core.h>

namespace zvtest
{
/** True when the only network interface is the loopback: the test runs in a network namespace of
    its own, where making interfaces and giving them addresses touches nobody's real network. Tests
    that do either check this first and refuse to run anywhere else. */
inline bool inPrivateNetworkNamespace()
{
    // /proc/self/net belongs to this process's namespace (/sys/class/net may show the host's).
    juce::StringArray lines;
    juce::File ("/proc/self/net/dev").readLines (lines);
    for (const auto& line : lines)
    {
        if (! line.containsChar (':'))
            continue; // the two header lines
        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
        if (name != "lo" && ! name.startsWith ("zv"))
            return false;
    }
    return true;
}
} // namespace zvtest
