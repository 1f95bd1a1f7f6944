#pragma once

#include "log/LogLine.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The program's log: what happened, one line per event, in a file per day under the settings
    folder ("logs/2026-12-13.log", see DayLogFile), for the booth tech who asks afterwards what
    happened at 23:14.

    Any thread writes an event with eventlog::write; the event is stamped then and queued (at most
    `queueCapacity`, beyond that it is dropped and counted) and one writer thread, owned by the one
    EventLog the application makes, writes it. A caller never waits for the writer or the disk.
    Events written before the EventLog starts wait in the queue for it. Not from the audio
    thread: an event allocates. */
namespace eventlog
{
/** [any thread] One event of `part` (a short fixed name: "feed", "cache", "overlay", "setlist",
    "audio", "link", "settings", "app", ...). `text` may hold anything a peer sent: the log
    escapes it (LogLine.h). Never waits. */
void write (const char* part, const juce::String& text);

/** [any thread] The same, also said on standard error (a diagnostic that was only there before;
    where a program has no standard error, as a windowed program on Windows, the log still has it). */
void report (const char* part, const juce::String& text);

/** [any thread] A text no line may show, hidden wherever it appears (the overlay key). */
void setSecret (const juce::String& secret);

/** [any thread] Events dropped because the queue was full, since the start. */
juce::uint64 dropped();
} // namespace eventlog

/** Owns the log's writer thread: while one exists, queued events reach its folder. Make one, at
    the start of the program (on the message thread); tests make theirs on a temporary folder with
    a clock of their own. */
class EventLog
{
public:
    static constexpr size_t queueCapacity = 4096;

    /** How long the destructor waits for the queued lines to be written before leaving the writer
        to finish alone (a stalled disk must not hold up quitting). */
    static constexpr int stopWaitMs = 1000;

    struct Options
    {
        juce::File folder;                     // where the day files go
        LogClock clock = systemLogTime;        // stamps every event from now on
        juce::int64 maxBytesPerDay = 10 * 1024 * 1024;
    };

    explicit EventLog (Options options);
    ~EventLog();

    /** "logs" in the program's settings folder. */
    static juce::File defaultFolder();

private:
    struct Writer;
    std::shared_ptr<Writer> writer;

    JUCE_DECLARE_NON_COPYABLE (EventLog)
};
