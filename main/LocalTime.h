#pragma once

#include <juce_core/juce_core.h>

/** A moment as the user's clock shows it, with the offset of that clock from UTC. */
struct LocalTime
{
    int year = 0;  // 2025
    int month = 0; // 1 to 12
    int day = 0;   // 1 to 31
    int hour = 0, minute = 0, second = 0;
    long utcOffsetSeconds = 0; // east of UTC is positive: +19800 is +05:30
};

/** The local time at `wallMillis` (milliseconds since 1970 UTC, negative before), in the time
    zone the C library has set (it follows TZ); false when the system cannot tell. Any thread.
    One implementation per platform (LocalTime_posix.cpp, LocalTime_windows.cpp). */
bool localTimeAt (juce::int64 wallMillis, LocalTime& out);
