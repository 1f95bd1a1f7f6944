#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** The moment of an event: UTC milliseconds since 1970 and the local offset from UTC then, so a
    line reads in the booth's own time and still compares across a change of daylight saving. */
struct LogTime
{
    juce::int64 utcMillis = 0;
    int utcOffsetSeconds = 0;
};

/** Where events take their time from. The program uses systemLogTime; tests pass their own. */
using LogClock = LogTime (*)();

/** Now, with the local offset in force now. [any thread] */
LogTime systemLogTime();

/** How one event reads in the log: the local ISO time with milliseconds and its offset, the part,
    then the text, e.g. "2026-12-13T23:14:05.120+01:00 feed: Listening on 127.0.0.1:3650".

    The text may carry anything a peer sent (titles, addresses): every control character, a
    backslash, bytes that are not UTF-8 and the characters that reorder or break a line on screen
    are written as escapes ("\n", "\x1b", "\u{202e}"), so a line is always one line and says
    what it says. `key=<value>` (the overlay key in a URL) and the text of `secret` (the key
    itself, when it is long enough to be told from ordinary words) are written as "key=<hidden>"
    and "<hidden>". Pure: [any thread]. The result ends with a newline. */
std::string formatLogLine (LogTime time, const std::string& part, const std::string& text,
                           const std::string& secret = {});

/** The escaping above, alone. */
std::string escapeLogText (const std::string& text);

/** The local date of `time` as the day log's file name stem, "2026-12-13". */
std::string logDayName (LogTime time);

/** The local date `days` days before `time`'s, as logDayName writes it. */
std::string logDayNameBefore (LogTime time, int days);
