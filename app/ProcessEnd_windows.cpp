#include "ProcessEnd.h"

#include <windows.h>

#include <cstring>

void endProcessNow (const char* line, int exitCode) noexcept
{
    const auto length = (DWORD) std::strlen (line);
    const auto error = ::GetStdHandle (STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE)
    {
        DWORD written = 0;
        ::WriteFile (error, line, length, &written, nullptr);
    }
    ::OutputDebugStringA (line);
    // ExitProcess would run the DLLs' detach code under the loader lock, which a hung thread may
    // hold: end without it.
    ::TerminateProcess (::GetCurrentProcess(), (UINT) exitCode);
    for (;;)
        ::Sleep (INFINITE);
}
