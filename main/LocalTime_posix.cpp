#include "LocalTime.h"

#include <time.h>

bool localTimeAt (juce::int64 wallMillis, LocalTime& out)
{
    const auto seconds = (time_t) (wallMillis >= 0 ? wallMillis / 1000 : (wallMillis - 999) / 1000);
    tm t {};
    if (localtime_r (&seconds, &t) == nullptr)
        return false;
    out.year = t.tm_year + 1900;
    out.month = t.tm_mon + 1;
    out.day = t.tm_mday;
    out.hour = t.tm_hour;
    out.minute = t.tm_min;
    out.second = t.tm_sec;
    out.utcOffsetSeconds = t.tm_gmtoff;
    return true;
}
