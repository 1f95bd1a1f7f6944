#pragma once

/** Ends this process at once with `exitCode`, after writing `line` where a person can find it
    (standard error on Linux; on Windows, whose windowed programs have none, also the debugger
    output), without running exit handlers or static destructors and without taking any lock that
    a hung thread may hold. Any thread. One implementation per platform (ProcessEnd_posix.cpp,
    ProcessEnd_windows.cpp). */
[[noreturn]] void endProcessNow (const char* line, int exitCode) noexcept;
