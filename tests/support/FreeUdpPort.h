#pragma once

#include <juce_core/juce_core.h>

namespace zvtest
{
/** A UDP port on 127.0.0.1 that was free a moment ago (0 if none could be bound): for a
    receiver or a listener of one test, so that no other test's traffic reaches it. Header-only so
    that the benchmarks, which do not link the test support library, use the same one. */
inline int freeUdpPort()
{
    juce::DatagramSocket probe;
    return probe.bindToPort (0, "127.0.0.1") ? probe.getBoundPort() : 0;
}
} // namespace zvtest
