#pragma once

/** The last bound on quitting: once armed, ends the process with `exitCode` if it is still
    running `limitMs` later, whatever it is waiting for (a thread stuck on a stalled disk or a
    vanished audio server, a window-system call), after saying so on standard error and in the
    log. Arm it only after the settings are saved.

    Its state is never destroyed, so the timer thread stays valid while static objects are
    torn down at the very end of the process. Arming twice keeps the first deadline. */
void armQuitWatchdog (int limitMs, int exitCode);

/** How long a forced exit waits for the log to write that it happened. */
constexpr int forcedExitLogMs = 300;
