#pragma once

#include "log/LogLine.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

/** The log's files: one per local day in `folder` ("2026-12-13.log"), appended to, at most
    `maxBytesPerDay` of lines, then one closing line and nothing more that day (a program that
    floods the log cannot fill the disk under the settings). Starting a day's file removes the
    day files older than the last `keepDays` days; nothing else in the folder is touched.

    A file that cannot be opened or written loses its lines (counted, and said in the next line
    that can be written); opening is tried again at most once a second.

    [the log's writer thread] (or a test), never a thread that others wait for: the disk may stall. */
class DayLogFile
{
public:
    static constexpr juce::int64 defaultMaxBytesPerDay = 10 * 1024 * 1024;
    static constexpr int keepDays = 14;

    DayLogFile (juce::File folder, juce::int64 maxBytesPerDay);
    ~DayLogFile();

    /** Appends one formatted line (ending with a newline) of an event at `time`. */
    void append (LogTime time, const std::string& line);

    /** Hands what was appended to the system. */
    void flush();

    /** Lines lost to a file that could not be opened or written, since the last report. */
    juce::uint64 unwrittenLines() const { return unwritten; }

private:
    void openDay (LogTime time);
    void removeOldDays (LogTime time);
    bool writeRaw (const std::string& text);

    juce::File folder;
    juce::int64 maxBytes;
    std::string day;
    std::unique_ptr<juce::FileOutputStream> stream;
    juce::int64 size = 0;
    bool closedForTheDay = false;
    juce::uint32 lastOpenAttemptMs = 0;
    bool openFailed = false;
    juce::uint64 unwritten = 0;
};
