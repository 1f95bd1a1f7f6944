#pragma once

#include "setlist/SetList.h"

#include <juce_core/juce_core.h>

/** The text of the set list files: a CSV table (RFC 4180: CRLF line ends, quoted cells) and a
    plain tracklist to paste under a recording. Pure functions of their arguments (and of the
    local time zone, which the caller's process sets). */
namespace setlist::format
{
/** Local time with its offset, ISO 8601 to the second: "2026-12-13T21:04:05+01:00". */
juce::String localIsoTime (juce::int64 wallMillis);

/** The files' common name: the local date and time of the first entry, "2026-12-13 21-04-05". */
juce::String fileBaseName (juce::int64 wallMillis);

/** One CSV cell. A cell that a spreadsheet would read as a formula (it begins with "=", "+",
    "-", "@", a tab or a carriage return) gets a leading apostrophe; a cell holding a comma, a
    quote or a line break is quoted, its quotes doubled. */
juce::String csvCell (const juce::String& text);

/** The CSV header line, CRLF included. */
juce::String csvHeader();

/** One CSV line for `entry` (CRLF included); `firstStartMillis` is the first entry's start. */
juce::String csvRow (const Entry& entry, juce::int64 firstStartMillis);

/** One tracklist line, "00:00 Artist – Title" (LF included); the time is since the first
    entry's start (minutes:seconds, hours:minutes:seconds from an hour on). */
juce::String trackLine (const Entry& entry, juce::int64 firstStartMillis);

/** A time since the first entry: "03:12", "1:03:12"; with `alwaysHours` "00:03:12".
    Negative times (a track that started before the first entry) count as 0. */
juce::String sinceText (juce::int64 millis, bool alwaysHours);
} // namespace setlist::format
