// Refused overlay requests reach the log as counts.

#include "LogCapture.h"
#include "overlay/RefusalLog.h"

#include <gtest/gtest.h>

TEST (RefusalLog, AFloodIsCountedNotWrittenOneLineEach)
{
    LogCapture capture;
    overlay::RefusalLog refusals;
    const juce::uint32 start = 0xfffff000; // the millisecond counter wraps meanwhile
    refusals.refused (403, start);
    for (juce::uint32 i = 1; i <= 1000; ++i)
        refusals.refused (i % 10 == 0 ? 503 : 403, start + i * 10); // within the minute
    refusals.refused (400, start + overlay::RefusalLog::spacingMs + 20);

    const auto lines = capture.linesContaining ("overlay: ");
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].endsWith ("overlay: Refused a request (403: 1)")) << lines[0];
    EXPECT_TRUE (lines[1].endsWith ("overlay: 1001 requests refused since the last report (400: 1, 403: 900, 503: 100)"))
        << lines[1];
}
