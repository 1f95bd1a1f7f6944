#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>

namespace overlay
{
/** Refused requests reach the log as counts, not one line each (a scanner on the booth network
    sends thousands): the first one of a quiet spell at once, then at most one line per
    `spacingMs` with how many were refused since, by status.

    [the server's request threads] */
class RefusalLog
{
public:
    static constexpr juce::uint32 spacingMs = 60000;

    /** A request was answered with `status`; `nowMs` is the wrapping millisecond counter. */
    void refused (int status, juce::uint32 nowMs);

private:
    std::mutex lock;
    std::map<int, juce::uint64> pending;
    bool anyWritten = false;
    juce::uint32 lastWrittenMs = 0;
};
} // namespace overlay
