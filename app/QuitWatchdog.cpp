#include "QuitWatchdog.h"

#include "app/ProcessEnd.h"
#include "log/EventLog.h"

#include <atomic>
#include <chrono>
#include <thread>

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
                // The log's writer thread runs on its own: it is given a moment to write this
                // (unless its disk is what hangs); the line on standard error comes last, with
                // the end itself.
                eventlog::write ("app", "Quitting took longer than " + juce::String (limitMs)
                                            + " ms: the process was ended without waiting any longer");
                std::this_thread::sleep_for (std::chrono::milliseconds (forcedExitLogMs));
                endProcessNow ("Quitting took too long: ending without waiting any longer.\n",
                               exitCode);
            })
            .detach();
    }
    catch (...)
    {
        // No thread to spare: quitting goes on without this bound.
    }
}
