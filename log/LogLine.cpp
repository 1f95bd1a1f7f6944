/*
 * Turns events into log lines. It stamps each event with its UTC milliseconds and the offset in
 * effect at that moment. Day names and clock times come from that local time through calendar
 * arithmetic, without asking the system. Text is masked first: key parameters and the secret are
 * replaced by "<hidden>". It is then escaped so that a line cannot hold raw controls, invalid
 * UTF-8, or characters that change how it reads.
 */
#include "LogLine.h"

#include <cstdio>

LogTime systemLogTime()
{
    const auto now = juce::Time::getCurrentTime();
    // The offset is captured together with the instant, so a line keeps the offset that applied
    // when the event happened.
    return { now.toMilliseconds(), now.getUTCOffsetSeconds() };
}

namespace
{
struct CivilDate
{
    int year, month, day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (the well-known era arithmetic): the log
// needs the date of an offset it was given, not the one the system would compute for now.
CivilDate civilFromDays (juce::int64 z)
{
    // Traced: z = 0 comes out as year 1970, month 1, day 1.
    z += 719468;
    const juce::int64 era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = (unsigned) (z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const juce::int64 y = (juce::int64) yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return { (int) (y + (m <= 2 ? 1 : 0)), (int) m, (int) d };
}

juce::int64 floorDiv (juce::int64 a, juce::int64 b)
{
    // This rounds toward negative infinity: floorDiv(-1, 86400000) is -1, the day before the
    // epoch, where plain division would give 0.
    return a / b - ((a % b != 0 && ((a < 0) != (b < 0))) ? 1 : 0);
}

juce::int64 localMillis (LogTime time)
{
    // For example, an offset of +3600 seconds adds 3600000 milliseconds.
    return time.utcMillis + (juce::int64) time.utcOffsetSeconds * 1000;
}

std::string dayName (juce::int64 localDays)
{
    const auto date = civilFromDays (localDays);
    char text[32];
    std::snprintf (text, sizeof (text), "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

constexpr juce::int64 millisPerDay = 86400000;

// The length of a valid UTF-8 sequence starting at s[i] (1-4), or 0 when it is not one; `code`
// receives its code point.
size_t utf8Sequence (const std::string& s, size_t i, juce::uint32& code)
{
    // An overlong form such as 0xc0 0x80 decodes to 0, which is below the 0x80 minimum, so it is
    // rejected. Surrogates and code points above 0x10ffff are rejected too.
    const auto lead = (unsigned char) s[i];
    size_t length = 0;
    juce::uint32 minimum = 0;
    if (lead < 0x80)
    {
        code = lead;
        return 1;
    }
    if ((lead & 0xe0) == 0xc0) { length = 2; code = lead & 0x1fu; minimum = 0x80; }
    else if ((lead & 0xf0) == 0xe0) { length = 3; code = lead & 0x0fu; minimum = 0x800; }
    else if ((lead & 0xf8) == 0xf0) { length = 4; code = lead & 0x07u; minimum = 0x10000; }
    else return 0;

    // A sequence cut short by the end of the string is invalid, so its lead byte will be escaped
    // by itself.
    if (i + length > s.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
    {
        const auto c = (unsigned char) s[i + k];
        if ((c & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (c & 0x3fu);
    }
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

// Characters that are valid but change how a line reads: C1 controls, the line and paragraph
// separators, and the bidirectional controls that can make text show backwards.
bool isDisguisingCharacter (juce::uint32 code)
{
    return (code >= 0x80 && code <= 0x9f) || code == 0x2028 || code == 0x2029
           || (code >= 0x200e && code <= 0x200f) || (code >= 0x202a && code <= 0x202e)
           || (code >= 0x2066 && code <= 0x2069) || code == 0xfeff;
}

void replaceAll (std::string& text, const std::string& what, const std::string& with)
{
    // The search resumes after the inserted text, so a replacement that contains `what` cannot
    // loop forever.
    for (size_t at = text.find (what); at != std::string::npos; at = text.find (what, at + with.size()))
        text.replace (at, what.size(), with);
}

// "key=<value>" up to the end of the query parameter, in any URL or request line.
void hideKeyParameters (std::string& text)
{
    static const std::string name = "key=";
    for (size_t at = text.find (name); at != std::string::npos; at = text.find (name, at + 1))
    {
        // Only a parameter name that starts here counts: "monkey=1" is left alone.
        const bool startsParameter = at == 0 || text[at - 1] == '?' || text[at - 1] == '&'
                                     || text[at - 1] == ' ' || text[at - 1] == ';';
        if (! startsParameter)
            continue;
        const size_t valueStart = at + name.size();
        size_t valueEnd = valueStart;
        while (valueEnd < text.size() && text[valueEnd] != '&' && text[valueEnd] != ' '
               && text[valueEnd] != '#' && text[valueEnd] != '"' && text[valueEnd] != '\'')
            ++valueEnd;
        // The next search starts at at+1; "<hidden>" contains no "key=", so it is not matched
        // again.
        text.replace (valueStart, valueEnd - valueStart, "<hidden>");
    }
}
} // namespace

std::string escapeLogText (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    char escape[16];
    for (size_t i = 0; i < text.size();)
    {
        juce::uint32 code = 0;
        const size_t length = utf8Sequence (text, i, code);
        if (length == 0)
        {
            std::snprintf (escape, sizeof (escape), "\\x%02x", (unsigned) (unsigned char) text[i]);
            out += escape;
            ++i;
            continue;
        }
        if (code == '\\')
            out += "\\\\";
        else if (code == '\n')
            out += "\\n";
        else if (code == '\r')
            out += "\\r";
        else if (code == '\t')
            out += "\\t";
        else if (code < 0x20 || code == 0x7f)
        {
            std::snprintf (escape, sizeof (escape), "\\x%02x", (unsigned) code);
            out += escape;
        }
        else if (isDisguisingCharacter (code))
        {
            std::snprintf (escape, sizeof (escape), "\\u{%04x}", (unsigned) code);
            out += escape;
        }
        else
            out.append (text, i, length);
        i += length;
    }
    return out;
}

std::string logDayName (LogTime time)
{
    // Uses the local day, so an event just after local midnight goes into the new day's file even
    // when UTC is still on the day before.
    return dayName (floorDiv (localMillis (time), millisPerDay));
}

std::string logDayNameBefore (LogTime time, int days)
{
    return dayName (floorDiv (localMillis (time), millisPerDay) - days);
}

std::string formatLogLine (LogTime time, const std::string& part, const std::string& text,
                           const std::string& secret)
{
    const auto local = localMillis (time);
    const auto days = floorDiv (local, millisPerDay);
    const auto millisOfDay = local - days * millisPerDay;
    // The sign is written separately, so an offset of -19800 seconds reads -05:30.
    const auto offsetMinutes = std::abs (time.utcOffsetSeconds) / 60;

    char stamp[64];
    // At utcMillis 0 with an offset of 3600, the time part reads 01:00:00.000+01:00.
    std::snprintf (stamp, sizeof (stamp), "%sT%02d:%02d:%02d.%03d%c%02d:%02d ", dayName (days).c_str(),
                   (int) (millisOfDay / 3600000), (int) (millisOfDay / 60000 % 60),
                   (int) (millisOfDay / 1000 % 60), (int) (millisOfDay % 1000),
                   time.utcOffsetSeconds < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);

    // Hidden before escaping, so that an escape cannot split the key and let it through.
    std::string body = text;
    hideKeyParameters (body);
    // A secret shorter than 8 characters, including an empty one, is not searched for.
    if (secret.size() >= 8)
        replaceAll (body, secret, "<hidden>");

    std::string line = stamp;
    line += escapeLogText (part);
    line += ": ";
    // The part is escaped as well as the body, so neither can add line breaks.
    line += escapeLogText (body);
    line += '\n';
    return line;
}
