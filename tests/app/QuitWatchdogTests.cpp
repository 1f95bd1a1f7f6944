// The last bound on quitting: a quit that hangs is ended with the exit code it would have had,
// and the log says so.

#include "app/QuitWatchdog.h"
#include "log/EventLog.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

TEST (QuitWatchdogDeathTest, AQuitThatHangsIsEndedAndWrittenDown)
{
    // Forked, not started again: the child writes its log where this process looks.
    GTEST_FLAG_SET (death_test_style, "fast");
    zvtest::clearTemporaryHome();
    const auto folder = zvtest::temporaryHome().getChildFile ("logs");

    EXPECT_EXIT (
        {
            EventLog log ({ folder });
            armQuitWatchdog (200, 7);
            for (;;) // a quit that never ends
                juce::Thread::sleep (1000);
        },
        ::testing::ExitedWithCode (7), "Quitting took too long");

    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.log");
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (files[0].loadFileAsString().contains (
        " app: Quitting took longer than 200 ms: the process was ended without waiting any longer"))
        << files[0].loadFileAsString();
}
