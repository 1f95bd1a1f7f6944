#include "SetListFormat.h"

#include "main/LocalTime.h"

namespace setlist::format
{
namespace
{
juce::String twoDigits (int n)
{
    return juce::String (n).paddedLeft ('0', 2);
}

juce::String bpmText (double bpm)
{
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return {};
    return juce::String (bpm, 2);
}
} // namespace

juce::String localIsoTime (juce::int64 wallMillis)
{
    LocalTime t;
    if (! localTimeAt (wallMillis, t))
        return {};

    const long offset = t.utcOffsetSeconds;
    const long absOffset = offset < 0 ? -offset : offset;
    return juce::String (t.year) + "-" + twoDigits (t.month) + "-" + twoDigits (t.day) + "T"
           + twoDigits (t.hour) + ":" + twoDigits (t.minute) + ":" + twoDigits (t.second)
           + (offset < 0 ? "-" : "+")
           + twoDigits ((int) (absOffset / 3600)) + ":" + twoDigits ((int) (absOffset % 3600 / 60));
}

juce::String fileBaseName (juce::int64 wallMillis)
{
    LocalTime t;
    if (! localTimeAt (wallMillis, t))
        return "Set List";
    return juce::String (t.year) + "-" + twoDigits (t.month) + "-" + twoDigits (t.day) + " "
           + twoDigits (t.hour) + "-" + twoDigits (t.minute) + "-" + twoDigits (t.second);
}

juce::String csvCell (const juce::String& text)
{
    auto cell = text;
    const auto first = cell[0];
    if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t'
        || first == '\r')
        cell = "'" + cell;

    if (cell.containsAnyOf (",\"\r\n"))
        return "\"" + cell.replace ("\"", "\"\"") + "\"";
    return cell;
}

juce::String csvHeader()
{
    return "Start,Since first,Deck,Title,Artist,Album,BPM\r\n";
}

juce::String csvRow (const Entry& e, juce::int64 firstStartMillis)
{
    juce::StringArray cells { localIsoTime (e.startMillis),
                              sinceText (e.startMillis - firstStartMillis, true),
                              juce::String (e.deck),
                              e.title,
                              e.artist,
                              e.album,
                              bpmText (e.bpm) };
    for (auto& c : cells)
        c = csvCell (c);
    return cells.joinIntoString (",") + "\r\n";
}

juce::String trackLine (const Entry& e, juce::int64 firstStartMillis)
{
    // A title is one line of the list whatever it carries.
    const auto flat = [] (const juce::String& s)
    { return s.replaceCharacters ("\r\n\t", "   ").trim(); };

    auto line = sinceText (e.startMillis - firstStartMillis, false) + " ";
    if (e.artist.isNotEmpty())
        line << flat (e.artist) << juce::String::fromUTF8 (" \xe2\x80\x93 ");
    line << flat (e.title) << "\n";
    return line;
}

juce::String sinceText (juce::int64 millis, bool alwaysHours)
{
    const auto total = juce::jmax ((juce::int64) 0, millis) / 1000;
    const auto hours = (int) (total / 3600);
    const auto minutes = (int) (total % 3600 / 60);
    const auto seconds = (int) (total % 60);
    if (alwaysHours)
        return twoDigits (hours) + ":" + twoDigits (minutes) + ":" + twoDigits (seconds);
    if (hours > 0)
        return juce::String (hours) + ":" + twoDigits (minutes) + ":" + twoDigits (seconds);
    return twoDigits (minutes) + ":" + twoDigits (seconds);
}
} // namespace setlist::format
