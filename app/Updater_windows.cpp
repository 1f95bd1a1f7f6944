#include "Updater.h"

#include <windows.h>

void startUpdater()
{
    // Updates come with a new installer: nothing to update in place. A windowed program has no
    // standard error; the debugger output is where Windows tools look for such a line.
    ::OutputDebugStringW (L"ZorvaneViewerLite: no self-updater in this build, updater disabled\n");
}
