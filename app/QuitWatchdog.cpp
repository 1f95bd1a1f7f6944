#include "QuitWatchdog.h"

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
                // Plain write(2): whatever hangs may hold a stdio lock.
                static const char line[] =
                    "Quitting took too long: ending without waiting any longer.\n";
                [[maybe_unused]] const auto written =
                    ::write (STDERR_FILENO, line, sizeof (line) - 1);
                std::_Exit (exitCode);
            })
            .detach();
    }
    catch (...)
    {
        // No thread to spare: quitting goes on without this bound.
    }
}
