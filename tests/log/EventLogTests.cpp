// The log's files as the writer thread leaves them: a temporary folder and an invented clock.

#include "log/EventLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
// 2026-12-13 22:14:05.120 UTC.
constexpr juce::int64 instant = 1797200045120;

// The clock reads these atomics on every call, so a test can move time between two writes and
// every thread that asks the clock sees the new value; SetUp puts both back because a test may
// leave them moved.
std::atomic<juce::int64> testMillis { instant };
std::atomic<int> testOffset { 3600 };

// Milliseconds since the epoch with the offset in seconds: 3600 puts local time one hour ahead of
// UTC, so the instant's 22:14:05.120 UTC is written as 23:14:05.120+01:00.
LogTime testClock()
{
    return { testMillis.load(), testOffset.load() };
}

struct LogFolder : ::testing::Test
{
    juce::TemporaryFile temporary;
    // The tests never create this folder except the retention test, so the log is expected to
    // create it when it starts.
    juce::File folder = temporary.getFile().getChildFile ("logs");

    void SetUp() override
    {
        testMillis = instant;
        testOffset = 3600;
    }

    // The 10 MiB default is far above what any test writes; only the limit test passes a smaller
    // value.
    EventLog::Options options (juce::int64 maxBytes = 10 * 1024 * 1024) const
    {
        EventLog::Options o;
        o.folder = folder;
        o.clock = testClock;
        o.maxBytesPerDay = maxBytes;
        return o;
    }

    juce::StringArray lines (const char* day) const
    {
        juce::StringArray result;
        folder.getChildFile (juce::String (day) + ".log").readLines (result);
        // Removing empty strings keeps the final newline from adding an empty entry, so a day with
        // one event compares equal to a one-line array.
        result.removeEmptyStrings();
        return result;
    }

    /** Every day's lines, oldest file first: events written before a log starts carry the
        system's own time, so their day is whatever today is. */
    juce::StringArray linesOfEveryDay() const
    {
        // Only files directly in the folder are read; sorting by name puts days oldest first
        // because day names have fixed-width year, month and day fields.
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.log");
        std::sort (files.begin(), files.end(),
                   [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
        juce::StringArray result;
        for (const auto& file : files)
        {
            juce::StringArray day;
            file.readLines (day);
            day.removeEmptyStrings();
            result.addArray (day);
        }
        return result;
    }
};
} // namespace

TEST_F (LogFolder, EventsFromManyThreadsArriveWholeAndInEachThreadsOrder)
{
    constexpr int threads = 4, perThread = 500; // together well inside the queue
    {
        // The log lives in its own block so its destructor runs before the file is read; the test
        // expects every accepted event to be on disk by then.
        EventLog log (options());
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back ([t] {
                for (int i = 0; i < perThread; ++i)
                    eventlog::write ("feed", "thread " + juce::String (t) + " event " + juce::String (i));
            });
        for (auto& w : writers)
            w.join();
    }

    // The clock never moves in this test, so every event lands in the same day's file.
    const auto written = lines ("2026-12-13");
    ASSERT_EQ (written.size(), threads * perThread);
    std::vector<int> next (threads, 0);
    for (const auto& line : written)
    {
        ASSERT_TRUE (line.startsWith ("2026-12-13T23:14:05.120+01:00 feed: thread ")) << line;
        // A line such as "... feed: thread 3 event 17" splits into six words on spaces: time,
        // part, "thread", the thread number, "event" and the index, so words[3] and words[5] hold
        // the two numbers.
        const auto words = juce::StringArray::fromTokens (line, " ", "");
        ASSERT_EQ (words.size(), 6) << line;
        const int t = words[3].getIntValue();
        // next[t] is the index expected next from thread t: a lost, doubled or reordered event
        // breaks the run 0, 1, 2, ... Order between threads is not checked.
        EXPECT_EQ (words[5].getIntValue(), next[(size_t) t]++) << line;
    }
}

TEST_F (LogFolder, EventsWrittenBeforeTheLogStartsWaitForItAndThoseBeyondTheQueueAreCounted)
{
    // The drop counter is shared by the whole process and earlier tests may have raised it, so
    // only the difference is checked.
    const auto droppedBefore = eventlog::dropped();
    // No log is running yet: the first queueCapacity events are held and the last 10 are counted
    // as dropped.
    for (size_t i = 0; i < EventLog::queueCapacity + 10; ++i)
        eventlog::write ("app", "early " + juce::String ((int) i));
    EXPECT_EQ (eventlog::dropped() - droppedBefore, 10u);

    {
        // Starting the log writes the held events; destroying it at once still leaves them all on
        // disk.
        EventLog log (options());
    }
    // Events held before the log started carry the system's time, so they may sit in any day's
    // file and every file is read.
    const auto written = linesOfEveryDay();
    ASSERT_EQ ((size_t) written.size(), EventLog::queueCapacity);
    EXPECT_TRUE (written[0].endsWith ("app: early 0"));
    EXPECT_TRUE (written[written.size() - 1].endsWith ("app: early " + juce::String ((int) EventLog::queueCapacity - 1)));
}

TEST_F (LogFolder, ANewFileStartsAtLocalMidnight)
{
    {
        EventLog log (options());
        // 23:59:59.500 local (+01:00), then half a second past midnight: UTC is still on the 13th.
        testMillis = instant + (45 * 60 + 54) * 1000 + 380;
        eventlog::write ("app", "before midnight");
        testMillis = testMillis + 1000;
        eventlog::write ("app", "after midnight");
    }
    EXPECT_EQ (lines ("2026-12-13"), juce::StringArray ("2026-12-13T23:59:59.500+01:00 app: before midnight"));
    EXPECT_EQ (lines ("2026-12-14"), juce::StringArray ("2026-12-14T00:00:00.500+01:00 app: after midnight"));
}

TEST_F (LogFolder, ADayStopsAtItsLimitWithOneClosingLineAndTheNextDayStartsAfresh)
{
    constexpr juce::int64 limit = 64 * 1024;
    const juce::String filler = juce::String::repeatedString ("x", 60);
    {
        EventLog log (options (limit));
        // Each line is roughly 100 bytes (time, part, 60 characters, a number), so 2000 of them
        // come to about three times the limit.
        for (int i = 0; i < 2000; ++i) // about 200 KB
            eventlog::write ("feed", filler + " " + juce::String (i));
    }
    // A second run the same day adds nothing to a closed day.
    {
        EventLog log (options (limit));
        eventlog::write ("app", "second run");
    }
    const auto file = folder.getChildFile ("2026-12-13.log");
    // The file stays within the limit but less than 1 KiB below it, so writing stops at the limit
    // and not well before it.
    EXPECT_LE (file.getSize(), limit);
    EXPECT_GT (file.getSize(), limit - 1024);
    const auto written = lines ("2026-12-13");
    ASSERT_GT (written.size(), 100);
    EXPECT_TRUE (written[written.size() - 1].contains ("log: This day's log reached its limit of 64 KiB"))
        << written[written.size() - 1];
    // The first and last positions being equal means the closing line appears exactly once across
    // both runs.
    EXPECT_EQ (file.loadFileAsString().indexOf ("reached its limit"),
               file.loadFileAsString().lastIndexOf ("reached its limit"));
    EXPECT_FALSE (file.loadFileAsString().contains ("second run"));

    // One day later in milliseconds: the new day's file starts empty and is not capped by the
    // closed day.
    testMillis = instant + 86400000;
    {
        EventLog log (options (limit));
        eventlog::write ("app", "next day");
    }
    EXPECT_EQ (lines ("2026-12-14"), juce::StringArray ("2026-12-14T23:14:05.120+01:00 app: next day"));
}

TEST_F (LogFolder, TheLastFourteenDaysAreKeptAndNothingElseIsTouched)
{
    folder.createDirectory();
    // Thirty days of the month before; with today and the 13 days before it kept, only the last of
    // them survives.
    for (int day = 1; day <= 30; ++day)
        folder.getChildFile (juce::String::formatted ("2026-11-%02d.log", day)).replaceWithText ("old\n");
    // A name that is not a day, a day name with another extension, and a folder named like a day's
    // log must all survive pruning.
    folder.getChildFile ("notes.txt").replaceWithText ("mine\n");
    folder.getChildFile ("2026-10-01.log.bak").replaceWithText ("mine\n");
    folder.getChildFile ("2026-10-02.log").createDirectory();

    {
        EventLog log (options());
        eventlog::write ("app", "started");
    }

    for (int day = 1; day <= 29; ++day)
        EXPECT_FALSE (folder.getChildFile (juce::String::formatted ("2026-11-%02d.log", day)).exists()) << day;
    EXPECT_TRUE (folder.getChildFile ("2026-11-30.log").existsAsFile()); // 13 days before today
    EXPECT_TRUE (folder.getChildFile ("2026-12-13.log").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("notes.txt").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("2026-10-01.log.bak").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("2026-10-02.log").isDirectory());
}

TEST_F (LogFolder, TheSecretNeverReachesTheFile)
{
    const juce::String key = "0123456789abcdef0123456789abcdef";
    // The secret is process-wide, so it is set before the log starts and cleared afterwards to
    // keep it out of later tests.
    eventlog::setSecret (key);
    {
        EventLog log (options());
        eventlog::write ("overlay", "Serving http://192.168.1.20:8080/?key=" + key);
        eventlog::write ("settings", "Changed: overlayKey (" + key + ")");
    }
    eventlog::setSecret ({});
    const auto text = folder.getChildFile ("2026-12-13.log").loadFileAsString();
    // The key must be absent everywhere, not only masked in the query where the second check finds
    // <hidden>.
    EXPECT_FALSE (text.contains (key)) << text;
    EXPECT_TRUE (text.contains ("overlay: Serving http://192.168.1.20:8080/?key=<hidden>")) << text;
}
