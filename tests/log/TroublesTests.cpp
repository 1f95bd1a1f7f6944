// The parts failing now, as the header names them, and counters of survived faults.

#include "LogCapture.h"
#include "log/CounterLog.h"
#include "log/Troubles.h"

#include <gtest/gtest.h>

TEST (Troubles, TheFirstRaisedIsNamedAndTheOthersCounted)
{
    // The capture collects every log line written while it lives, so the raise and recover lines
    // can be checked at the end.
    LogCapture capture;
    EXPECT_EQ (troubles::summary(), "");

    troubles::raise ("cache", "Cache folder not responding");
    EXPECT_EQ (troubles::summary(), "Cache folder not responding");

    troubles::raise ("setlist", "Set list not written");
    troubles::raise ("audio", "No audio output");
    // The summary names the earliest trouble still raised and counts the others: with three raised
    // it reads the first text and "+2 more".
    EXPECT_EQ (troubles::summary(), "Cache folder not responding +2 more");

    // Raised again: the same place in line, the newer text.
    troubles::raise ("cache", "Cache folder not responding (4 reads stuck)");
    // Raising a part that is already raised replaces its text but keeps its place, so it stays
    // first.
    EXPECT_EQ (troubles::current().front(), "Cache folder not responding (4 reads stuck)");

    troubles::clear ("cache");
    // Clearing the first makes the next oldest lead, with one other left.
    EXPECT_EQ (troubles::summary(), "Set list not written +1 more");
    troubles::clear ("cache"); // nothing to clear
    troubles::clear ("audio");
    troubles::clear ("setlist");
    EXPECT_EQ (troubles::summary(), "");

    // Each change once: raised again with the same text is not written again.
    troubles::raise ("setlist", "Set list not written");
    troubles::raise ("setlist", "Set list not written");
    troubles::clear ("setlist");
    const auto lines = capture.linesContaining ("setlist: ");
    // Four lines: the earlier raise and recovery, then this round's raise and recovery; the second
    // raise with the same text adds none.
    ASSERT_EQ (lines.size(), 4) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].endsWith ("setlist: Trouble: Set list not written"));
    EXPECT_TRUE (lines[1].endsWith ("setlist: Recovered: Set list not written"));
    EXPECT_TRUE (lines[3].endsWith ("setlist: Recovered: Set list not written"));
}


TEST (CounterLog, ARisingCounterIsWrittenAtMostOnceAMinute)
{
    LogCapture capture;
    CounterLog counters;
    // The start is just below the top of the unsigned 32-bit counter, so later times wrap past
    // zero and the elapsed time is still expected to count normally.
    const juce::uint32 start = 0xffffff00; // wraps meanwhile
    counters.observe ("feed", "datagrams that could not be handled", 0, start);
    // The first rise, from 0 to 2, is written; the loop's rises, up to about 50 s later, are not.
    counters.observe ("feed", "datagrams that could not be handled", 2, start + 10);
    for (juce::uint32 i = 3; i < 500; ++i)
        counters.observe ("feed", "datagrams that could not be handled", i, start + 10 + i * 100);
    // A different part and name has its own minute, so its first rise is written even though
    // feed's minute is still running.
    counters.observe ("cache", "payloads dropped", 1, start + 20); // its own minute
    // Exactly spacingMs after feed's written line the next one is due: it shows the total and the
    // rise since the last written value, 600 - 2 = 598.
    counters.observe ("feed", "datagrams that could not be handled", 600, start + 10 + CounterLog::spacingMs);

    const auto lines = capture.linesContaining (" so far ");
    ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].endsWith ("feed: datagrams that could not be handled: 2 so far (+2)")) << lines[0];
    EXPECT_TRUE (lines[1].endsWith ("cache: payloads dropped: 1 so far (+1)")) << lines[1];
    EXPECT_TRUE (lines[2].endsWith ("feed: datagrams that could not be handled: 600 so far (+598)")) << lines[2];
}
