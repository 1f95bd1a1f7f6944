#include "LocalTime.h"

#include <time.h>

bool localTimeAt (juce::int64 wallMillis, LocalTime& out)
{
    const auto seconds =
        (__time64_t) (wallMillis >= 0 ? wallMillis / 1000 : (wallMillis - 999) / 1000);
    tm t {};
    if (_localtime64_s (&t, &seconds) != 0)
        return false;

    // The C library has no tm_gmtoff: the offset is the local fields read as if they were UTC,
    // minus the moment itself (daylight saving time included, as the fields include it).
    tm asUtc = t;
    const auto localAsUtc = _mkgmtime64 (&asUtc);
    if (localAsUtc == -1)
        return false;

    out.year = t.tm_year + 1900;
    out.month = t.tm_mon + 1;
    out.day = t.tm_mday;
    out.hour = t.tm_hour;
    out.minute = t.tm_min;
    out.second = t.tm_sec;
    out.utcOffsetSeconds = (long) (localAsUtc - seconds);
    return true;
}
