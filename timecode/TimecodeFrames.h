#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace timecode
{

/** The four frame rates lighting consoles chase. One setting serves every timecode output. */
enum class FrameRate
{
    fps24,
    fps25,
    fps2997drop, // 30000/1001 frames a second, labels skip frames 0 and 1 of most minutes
    fps30
};

/** A timecode label, as a console shows it. */
struct Timecode
{
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool operator== (const Timecode& o) const noexcept
    {
        return hours == o.hours && minutes == o.minutes && seconds == o.seconds
               && frames == o.frames;
    }
    bool operator!= (const Timecode& o) const noexcept { return ! (*this == o); }
};

/** 24, 25, 30 or 30: the frames a label counts per second. */
int nominalFramesPerSecond (FrameRate rate) noexcept;

/** Frames a second of real time: 24, 25, 29.97002997…, 30. */
double framesPerSecond (FrameRate rate) noexcept;

bool isDropFrame (FrameRate rate) noexcept;

/** Frames in 24 hours of labels (the count wraps there). */
int64_t framesPerDay (FrameRate rate) noexcept;

/** The settings value (24, 25, 29.97 or 30); anything else is 25. */
FrameRate frameRateFromSetting (double fps) noexcept;
double settingForFrameRate (FrameRate rate) noexcept;

/** Label of frame `count` (frames since 00:00:00:00, wrapped into one day). */
Timecode timecodeForFrame (int64_t count, FrameRate rate) noexcept;

/** Frames since 00:00:00:00 of a label; frames beyond the rate's last are taken as its last,
    and a drop-frame label that does not exist (frames 0 and 1 of a dropped minute) as the
    frame that follows it. */
int64_t frameForTimecode (const Timecode& tc, FrameRate rate) noexcept;

/** "HH:MM:SS:FF", or "HH:MM:SS;FF" with `;` before the frames (as drop-frame is written).
    Hours 0-23, minutes and seconds 0-59, frames 0-29; surrounding spaces allowed. */
std::optional<Timecode> parseTimecode (const juce::String& text);

/** "01:00:00:00"; drop-frame rates write "01:00:00;00". */
juce::String timecodeText (const Timecode& tc, FrameRate rate);

} // namespace timecode
