#include "QuitWatchdog.h"

#include "app/ProcessEnd.h"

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
