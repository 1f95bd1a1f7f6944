#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace zvtest
{
/** The temporary HOME the test binary runs under; the application-data folder lies inside it,
    so settings and cache files written by tests never reach the real user's folders. */
juce::File temporaryHome();

/** The program's application-data folder (settings file, cache folder), which lies inside the
    temporary HOME. */
juce::File appSupportFolder();

/** Deletes everything under the temporary HOME (between tests that need a clean slate). */
void clearTemporaryHome();

/** Runs the message loop until `condition` holds or `timeoutMs` passed; returns the condition. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

/** Runs the message loop for `ms` milliseconds. */
void pumpFor (int ms);

/** Folder of the running test executable (build/bin). */
juce::File executableFolder();
} // namespace zvtest
