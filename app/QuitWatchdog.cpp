#include "QuitWatchdog.h"

#include "log/EventLog.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

void armQuitWatchdog (int limitMs, int exitCode)
{
    static std::atomic<bool> armed { false };
    if (armed.exchange (true))
        return;

    try
    {
        std::thread (
            [limitMs, exitCode]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (limitMs));
                // Plain write(2) first: whatever hangs may hold a stdio lock.
                static const char line[] =
                    "Quitting took too long: ending without waiting any longer.\n";
                [[maybe_unused]] const auto written =
                    ::write (STDERR_FILENO, line, sizeof (line) - 1);
                // The log's writer thread runs on its own: it is given a moment to write this
                // (unless its disk is what hangs).
                eventlog::write ("app", "Quitting took longer than " + juce::String (limitMs)
                                            + " ms: the process was ended without waiting any longer");
                std::this_thread::sleep_for (std::chrono::milliseconds (forcedExitLogMs));
                std::_Exit (exitCode);
            })
            .detach();
    }
    catch (...)
    {
        // No thread to spare: quitting goes on without this bound.
    }
}
