// How one event reads in the log: the local time with its offset, the part, and a text that is
// always one line and never shows the overlay key.

#include "log/LogLine.h"

#include <gtest/gtest.h>

namespace
{
// 2026-12-13 22:14:05.120 UTC.
constexpr juce::int64 instant = 1797200045120;
} // namespace

TEST (LogLine, ShowsTheLocalTimeWithItsOffsetAndThePart)
{
    struct Case
    {
        int offsetSeconds;
        const char* expected;
    };
    // -12600 s is minus 3 h 30 min, so 22:14:05.120 UTC reads 18:44:05.120-03:30; +6 h reaches
    // 04:14:05.120, which is past local midnight.
    const Case cases[] = {
        { 3600, "2026-12-13T23:14:05.120+01:00 feed: Listening\n" },
        { 0, "2026-12-13T22:14:05.120+00:00 feed: Listening\n" },
        { -12600, "2026-12-13T18:44:05.120-03:30 feed: Listening\n" },
        // The local date is the day after the UTC one.
        { 6 * 3600, "2026-12-14T04:14:05.120+06:00 feed: Listening\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatLogLine ({ instant, c.offsetSeconds }, "feed", "Listening"), c.expected)
            << "offset " << c.offsetSeconds;
}

TEST (LogLine, DayNamesFollowTheLocalDate)
{
    EXPECT_EQ (logDayName ({ instant, 3600 }), "2026-12-13");
    EXPECT_EQ (logDayName ({ instant, 6 * 3600 }), "2026-12-14");
    // -23 h puts local time at 23:14:05.120 on the day before the UTC date.
    EXPECT_EQ (logDayName ({ instant, -23 * 3600 }), "2026-12-12");
    EXPECT_EQ (logDayNameBefore ({ instant, 3600 }, 13), "2026-11-30");
    // Counting back one day from the first of March must land on the 29th in a leap year.
    EXPECT_EQ (logDayNameBefore ({ 1709251200000 /* 2024-03-01 UTC */, 0 }, 1), "2024-02-29");
    EXPECT_EQ (logDayName ({ 0, 0 }), "1970-01-01");
    // One millisecond before the epoch belongs to the previous day, so the day must be found by
    // flooring negative times, not truncating toward zero.
    EXPECT_EQ (logDayName ({ -1, 0 }), "1969-12-31");
}

TEST (LogLine, TextFromPeersIsEscapedIntoOneLine)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        { "A\nfake 2026-12-13T00:00:00.000+00:00 app: line", "A\\nfake 2026-12-13T00:00:00.000+00:00 app: line" },
        { "cr\rtab\tesc\x1b[2Jdel\x7f", "cr\\rtab\\tesc\\x1b[2Jdel\\x7f" },
        { std::string ("nul\0x", 5), "nul\\x00x" },
        { "back\\slash", "back\\\\slash" },
        { "bad \xff\xfe utf8 \xc3", "bad \\xff\\xfe utf8 \\xc3" },
        { "overlong \xc0\xaf", "overlong \\xc0\\xaf" },
        { "surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80" },
        { "bidi \xe2\x80\xae" "txt", "bidi \\u{202e}txt" },
        { "sep \xe2\x80\xa8 nel \xc2\x85", "sep \\u{2028} nel \\u{0085}" },
        { "東京 Ünïcödé 한국어 🎵", "東京 Ünïcödé 한국어 🎵" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (escapeLogText (c.text), c.expected);
        const auto line = formatLogLine ({ instant, 0 }, "feed", c.text);
        // Whatever the text holds, the formatted line has exactly one newline, its terminator.
        EXPECT_EQ (std::count (line.begin(), line.end(), '\n'), 1) << line;
    }
}

TEST (LogLine, TheOverlayKeyNeverShows)
{
    const std::string key = "0123456789abcdef0123456789abcdef";
    struct Case
    {
        std::string text;
        std::string expected;
    };
    // The value after "key=" is hidden even when it is wrong, and the key itself wherever it
    // stands; "monkey=3" shows that a name merely ending in "key" is left alone.
    const Case cases[] = {
        { "Refused GET /state?key=wrong&x=1", "Refused GET /state?key=<hidden>&x=1" },
        { "http://192.168.1.20:8080/?key=" + key, "http://192.168.1.20:8080/?key=<hidden>" },
        { "GET /ws?a=1&key=" + key + " HTTP/1.1", "GET /ws?a=1&key=<hidden> HTTP/1.1" },
        { "key changed to " + key, "key changed to <hidden>" },
        { "monkey=3 stays", "monkey=3 stays" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatLogLine ({ instant, 0 }, "overlay", c.text, key),
                   "2026-12-13T22:14:05.120+00:00 overlay: " + c.expected + "\n");

    // A key split by a control character cannot slip through as escapes.
    const auto split = formatLogLine ({ instant, 0 }, "overlay", "?key=01234567\n89abcdef", key);
    // The key's second half must be missing from the line even though the newline between the
    // halves was escaped.
    EXPECT_EQ (split.find ("89abcdef"), std::string::npos) << split;
}
