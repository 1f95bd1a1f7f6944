#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace zvtest
{
/** A child process (the program found in PATH as posix_spawnp would), its output sent to a
    log file. The destructor stops it (SIGTERM, then SIGKILL after a grace period) so a failing
    test leaves nothing running; and when this process ends without destructors (a crash, a
    kill by ctest's timeout), the kernel kills the child (PR_SET_PDEATHSIG, SIGKILL: a JACK
    server whose client died abruptly does not always end on SIGTERM; the registry slot it
    keeps is freed by the next JackDummyServer). That signal follows the thread that started
    the child: start children from a thread that lives as long as they should (the test's main
    thread). Only this process is ever signalled, by
    its own id. */
class ChildProcessGuard
{
public:
    ChildProcessGuard (const juce::StringArray& arguments, const juce::File& logFile);
    ~ChildProcessGuard();

    bool started() const { return pid > 0; }
    bool isRunning();
    /** SIGTERM, wait up to `graceMs`, then SIGKILL; returns the exit status (-1 if killed). */
    int stop (int graceMs = 5000);
    /** Sends `signalNumber` (SIGSTOP, SIGCONT) to the process; any thread. */
    bool sendSignal (int signalNumber);
    /** Waits up to `timeoutMs` for the process to end by itself; returns its exit code or -1. */
    int waitForExit (int timeoutMs);
    /** How the process ended, once it did ("exit code 1", "signal 9"), for failure messages. */
    const juce::String& ending() const { return endingText; }

private:
    pid_t pid = -1;
    int exitStatus = -1;
    juce::String endingText;

    JUCE_DECLARE_NON_COPYABLE (ChildProcessGuard)
};
} // namespace zvtest
