// The log's folder on a disk that stopped answering: the preloaded shim makes every open under
// a path containing "zv-stalled-log-folder" wait forever. Nobody who writes an event waits.

#include "log/EventLog.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST (LogOnAStalledDisk, WritersNeverWaitAndWhatDoesNotFitIsCounted)
{
    ASSERT_NE (std::getenv ("LD_PRELOAD"), nullptr) << "run through ctest: the stall shim is preloaded there";

    juce::TemporaryFile temporary;
    const auto folder = temporary.getFile().getChildFile ("zv-stalled-log-folder");
    const auto droppedBefore = eventlog::dropped();
    constexpr int events = 20000;
    {
        EventLog log ({ folder });
        // The writer is stuck in the open of today's file from the first event on; every write
        // below must still return at once (a caller that waited would hang this test).
        for (int i = 0; i < events; ++i)
            eventlog::write ("cache", "event " + juce::String (i));
        // Leaving waits at most EventLog::stopWaitMs for the stuck writer.
    }
    const auto dropped = eventlog::dropped() - droppedBefore;
    EXPECT_GE (dropped, (juce::uint64) (events - (int) EventLog::queueCapacity - 1));
    EXPECT_LT (dropped, (juce::uint64) events);
}
