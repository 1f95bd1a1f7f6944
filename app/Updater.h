#pragma once

/** Starts the self-updater when the program runs from an application bundle (macOS with the
    Sparkle framework). Elsewhere it logs one line to the system log and starts nothing. */
void startUpdater();
