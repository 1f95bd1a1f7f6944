// What the timecode outputs write to the program's log: a line when their state changes, and
// the rows of timecode-tracks.csv that were skipped.
#include "TestEnvironment.h"
#include "log/EventLog.h"
#include "outputs/timecode/TimecodeOutputs.h"

#include <gtest/gtest.h>

namespace
{
juce::String logText (const juce::File& folder)
{
    juce::String text;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
        text << f.loadFileAsString();
    return text;
}

TEST (TimecodeLog, StateChangesAndSkippedRowsAreWrittenOnce)
{
    zvtest::clearTemporaryHome();
    const auto folder = zvtest::temporaryHome().getChildFile ("logs");
    const auto table = zvtest::temporaryHome().getChildFile ("timecode-tracks.csv");
    ASSERT_TRUE (table.replaceWithText ("Title,Artist,Start\nOne,A,1:00\nTwo,B,02:00:00:00\n"));
    {
        EventLog log ({ folder });
        timecode::TimecodeOutputs outputs (table);
        outputs.getTableWatcher().readNow();

        Settings s;
        s.timecodeLtcChannel = 2;
        outputs.configure (s);
        outputs.tick (0, {}, {}, {});
        outputs.updateLtcChannel (nullptr);
        outputs.updateLtcChannel (nullptr); // unchanged: no second line

        s.timecodeLtcChannel = 0;
        outputs.configure (s);
        outputs.updateLtcChannel (nullptr);
    }
    const auto text = logText (folder);
    EXPECT_EQ (text.indexOf ("LTC: no audio output is open"), text.lastIndexOf ("LTC: no audio output is open")) << text;
    EXPECT_TRUE (text.contains ("timecode")) << text;
    EXPECT_TRUE (text.contains ("LTC: no audio output is open")) << text;
    EXPECT_TRUE (text.contains ("timecode-tracks.csv read, 1 row skipped: row 2: start")) << text;
    EXPECT_TRUE (text.contains ("Off")) << text;
}
} // namespace
