/*
 * Writes log lines to one file per local day and keeps each day under maxBytes. append reopens the
 * file when the day changes, or once a second after a failed open. Lines that cannot be written
 * are counted, and the count is given in the next line that can be written. When a line would
 * cross maxBytes minus closingReserve, the closing line uses the reserve and the day is closed.
 * Each successful open also prunes old day files.
 */
#include "DayLogFile.h"

#include <regex>

namespace
{
// Room kept at the end of a day for its closing line.
constexpr juce::int64 closingReserve = 256;

bool isDayFileName (const juce::String& name)
{
    // Built once, on first use; only names that are exactly a four-two-two digit date plus ".log"
    // match.
    static const std::regex pattern ("[0-9]{4}-[0-9]{2}-[0-9]{2}\\.log");
    return std::regex_match (name.toStdString(), pattern);
}
} // namespace

DayLogFile::DayLogFile (juce::File folderToUse, juce::int64 maxBytesPerDay)
    : folder (std::move (folderToUse)), maxBytes (maxBytesPerDay)
{
}

DayLogFile::~DayLogFile() = default;

void DayLogFile::append (LogTime time, const std::string& line)
{
    // The millisecond-counter subtraction is unsigned, so the one-second retry spacing stays right
    // when the counter wraps.
    if (logDayName (time) != day || (openFailed && juce::Time::getMillisecondCounter() - lastOpenAttemptMs >= 1000))
        openDay (time);

    if (stream == nullptr)
    {
        ++unwritten;
        return;
    }
    // After the closing line, lines for the rest of the day are dropped and not counted in
    // `unwritten`.
    if (closedForTheDay)
        return;

    if (unwritten > 0)
    {
        const auto note = formatLogLine (time, "log", std::to_string (unwritten)
                                                          + " lines could not be written before this one");
        unwritten = 0;
        // The note is written only if it fits below the reserve, but the count is reset either
        // way.
        if (size + (juce::int64) note.size() <= maxBytes - closingReserve)
            writeRaw (note);
    }

    // With 10 MiB and a 256-byte reserve, any line that would take the file past 10 MiB minus 256
    // bytes is replaced by the closing line, which uses the reserve.
    if (size + (juce::int64) line.size() > maxBytes - closingReserve)
    {
        writeRaw (formatLogLine (time, "log", "This day's log reached its limit of "
                                                  + std::to_string (maxBytes / 1024) + " KiB: nothing more is written until "
                                                  + "the next day's file starts"));
        closedForTheDay = true;
        flush();
        return;
    }
    if (! writeRaw (line))
        ++unwritten;
}

void DayLogFile::flush()
{
    if (stream != nullptr)
        stream->flush();
}

// `size` grows only by text that was actually written, so failed writes do not move the limit.
bool DayLogFile::writeRaw (const std::string& text)
{
    if (! stream->write (text.data(), text.size()))
        return false;
    size += (juce::int64) text.size();
    return true;
}

void DayLogFile::openDay (LogTime time)
{
    stream.reset();
    day = logDayName (time);
    closedForTheDay = false;
    lastOpenAttemptMs = juce::Time::getMillisecondCounter();

    folder.createDirectory();
    const auto file = folder.getChildFile (day + ".log");
    auto opened = std::make_unique<juce::FileOutputStream> (file);
    openFailed = ! opened->openedOk();
    if (openFailed)
        return;

    stream = std::move (opened);
    // The stream appends to an existing file, so its starting position is the size that an earlier
    // run today already wrote.
    size = stream->getPosition();
    // A file from an earlier run today that is already full has its closing line.
    closedForTheDay = size > maxBytes - closingReserve;
    removeOldDays (time);
}

void DayLogFile::removeOldDays (LogTime time)
{
    // With keepDays 14, this names the file from 13 days ago; the names have fixed-width dates, so
    // comparing strings orders them by day.
    const auto oldestKept = juce::String (logDayNameBefore (time, keepDays - 1) + ".log");
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.log", juce::File::findFiles))
    {
        const auto& file = entry.getFile();
        const auto name = file.getFileName();
        // Files that do not match the pattern, and symbolic links, are never deleted.
        if (isDayFileName (name) && name.compare (oldestKept) < 0 && ! file.isSymbolicLink())
            file.deleteFile();
    }
}
