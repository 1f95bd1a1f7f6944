#include "PrivateNetwork.h"

#include <juce_core/juce_core.h>

namespace zvtest
{
bool inPrivateNetworkNamespace()
{
    // /proc/self/net belongs to this process's namespace (/sys/class/net may show the host's).
    juce::StringArray lines;
    juce::File ("/proc/self/net/dev").readLines (lines);
    bool loopback = false;
    for (const auto& line : lines)
    {
        if (! line.containsChar (':'))
            continue; // the two header lines
        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
        if (name == "lo")
            loopback = true;
        else if (! name.startsWith ("zv"))
            return false;
    }
    return loopback; // nothing read is no proof
}
} // namespace zvtest
