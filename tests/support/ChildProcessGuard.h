#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace zvtest
{
/** A child process started with posix_spawnp, its output sent to a log file. The destructor
    stops it (SIGTERM, then SIGKILL after a grace period) so a failing test leaves nothing
    running. Only this process is ever signalled, by its own id. */
class ChildProcessGuard
{
public:
    ChildProcessGuard (const juce::StringArray& arguments, const juce::File& logFile);
    ~ChildProcessGuard();

    bool started() const { return pid > 0; }
    bool isRunning();
    /** SIGTERM, wait up to `graceMs`, then SIGKILL; returns the exit status (-1 if killed). */
    int stop (int graceMs = 5000);
    /** Waits up to `timeoutMs` for the process to end by itself; returns its exit code or -1. */
    int waitForExit (int timeoutMs);

private:
    pid_t pid = -1;
    int exitStatus = -1;

    JUCE_DECLARE_NON_COPYABLE (ChildProcessGuard)
};
} // namespace zvtest
