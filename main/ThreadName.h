#pragma once

/** Names the calling thread for debuggers, profilers and crash reports ("Cache writer"). Names
    longer than the system keeps (15 bytes on Linux) are cut. Best effort: failure changes
    nothing. One implementation per platform (ThreadName_linux.cpp, _windows.cpp, _mac.cpp). */
void nameThisThread (const char* name) noexcept;
