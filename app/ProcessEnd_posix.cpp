#include "ProcessEnd.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

void endProcessNow (const char* line, int exitCode) noexcept
{
    // Plain write(2): whatever hangs may hold a stdio lock.
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, line, std::strlen (line));
    std::_Exit (exitCode);
}
