#pragma once

#include <juce_core/juce_core.h>

namespace setlisttest
{
/** Runs a set list writer in another process, which appends entry (0), entry (1) ... to a set in
    `folder` and reports each row once append() returned, kills that process (SIGKILL, or
    TerminateProcess) once at least `rows` rows were reported and waits for its end. Returns the
    number of rows it reported, also those reported after the count was read; -1 when it could
    not be started or did not end by the kill. (KilledWriter_<platform>.cpp) */
int rowsOfAKilledWriter (const juce::File& folder, int rows);
} // namespace setlisttest
