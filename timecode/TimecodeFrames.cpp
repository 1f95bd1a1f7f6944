/*
 * Converts between frame counts, timecode labels and text for the four frame rates, including
 * drop-frame's skipped labels. Frame counts wrap into one day of labels. Parsing takes only the
 * fixed two-digit form, and formatting writes `;` before drop-frame frames.
 */
#include "TimecodeFrames.h"

namespace timecode
{
namespace
{
// 29.97 drop-frame: labels count 30 a second but skip frames 0 and 1 at the start of every
// minute that is not a multiple of ten, so 10 minutes hold 17982 frames.
constexpr int64_t dropFramesPer10Minutes = 17982;
// 17982 = 1800 + 9 × 1798: one full minute, then nine minutes that each lose two labels.
constexpr int64_t dropFramesPerMinute = 1798; // a minute that drops two labels
} // namespace

int nominalFramesPerSecond (FrameRate rate) noexcept
{
    switch (rate)
    {
        case FrameRate::fps24: return 24;
        case FrameRate::fps25: return 25;
        case FrameRate::fps2997drop:
        case FrameRate::fps30: return 30;
    }
    // Reached only for a value outside the enum, which falls back to 25.
    return 25;
}

double framesPerSecond (FrameRate rate) noexcept
{
    return rate == FrameRate::fps2997drop ? 30000.0 / 1001.0 : (double) nominalFramesPerSecond (rate);
}

bool isDropFrame (FrameRate rate) noexcept
{
    return rate == FrameRate::fps2997drop;
}

int64_t framesPerDay (FrameRate rate) noexcept
{
    // Drop-frame gives 17982 × 144 = 2589408 frames. The other rates give, for example, 25 × 86400
    // = 2160000.
    return isDropFrame (rate) ? dropFramesPer10Minutes * 6 * 24
                              : (int64_t) nominalFramesPerSecond (rate) * 86400;
}

FrameRate frameRateFromSetting (double fps) noexcept
{
    // Each setting matches within 0.005, so 29.97 and 30 stay distinct, and a value such as 23.976
    // becomes 25.
    if (std::abs (fps - 24.0) < 0.005)
        return FrameRate::fps24;
    if (std::abs (fps - 29.97) < 0.005)
        return FrameRate::fps2997drop;
    if (std::abs (fps - 30.0) < 0.005)
        return FrameRate::fps30;
    return FrameRate::fps25;
}

double settingForFrameRate (FrameRate rate) noexcept
{
    switch (rate)
    {
        case FrameRate::fps24: return 24.0;
        case FrameRate::fps25: return 25.0;
        case FrameRate::fps2997drop: return 29.97;
        case FrameRate::fps30: return 30.0;
    }
    return 25.0;
}

Timecode timecodeForFrame (int64_t count, FrameRate rate) noexcept
{
    const auto day = framesPerDay (rate);
    // C++ % keeps the sign, so a negative count lands in the previous day: -1 becomes the day's
    // last frame.
    count %= day;
    if (count < 0)
        count += day;

    if (isDropFrame (rate))
    {
        // Put the skipped labels back, then count 30 a second.
        const auto tens = count / dropFramesPer10Minutes;
        const auto rest = count % dropFramesPer10Minutes;
        // Example: count 1800 gives tens 0 and rest 1800, and (1800 - 2) / 1798 = 1 adds 2 labels.
        // That makes 1802, which reads 00:01:00;02. A rest of 0 or 1 adds nothing, because the
        // first minute of every ten keeps all its labels.
        count += 18 * tens + (rest > 1 ? 2 * ((rest - 2) / dropFramesPerMinute) : 0);
    }

    const int64_t fps = nominalFramesPerSecond (rate);
    Timecode tc;
    tc.frames = (int) (count % fps);
    const auto totalSeconds = count / fps;
    tc.seconds = (int) (totalSeconds % 60);
    tc.minutes = (int) ((totalSeconds / 60) % 60);
    tc.hours = (int) ((totalSeconds / 3600) % 24);
    return tc;
}

int64_t frameForTimecode (const Timecode& tc, FrameRate rate) noexcept
{
    const int64_t fps = nominalFramesPerSecond (rate);
    auto frames = (int64_t) juce::jlimit (0, (int) fps - 1, tc.frames);
    const int64_t totalMinutes = (int64_t) tc.hours * 60 + tc.minutes;

    if (isDropFrame (rate))
    {
        // A label that drop-frame never shows moves to frame 2 of the same second, the next label
        // that exists.
        if (tc.seconds == 0 && tc.minutes % 10 != 0 && frames < 2)
            frames = 2;
        // Two labels are taken off for each minute except every tenth one: 00:01:00;02 gives 1802
        // - 2 × (1 - 0) = 1800, the reverse of timecodeForFrame.
        return (totalMinutes * 60 + tc.seconds) * fps + frames
               - 2 * (totalMinutes - totalMinutes / 10);
    }
    return (totalMinutes * 60 + tc.seconds) * fps + frames;
}

std::optional<Timecode> parseTimecode (const juce::String& text)
{
    const auto t = text.trim();
    // Exactly HH:MM:SS:FF (or ;FF), two digits each.
    if (t.length() != 11)
        return std::nullopt;
    for (int i : { 2, 5 })
        if (t[i] != ':')
            return std::nullopt;
    if (t[8] != ':' && t[8] != ';')
        return std::nullopt;

    int parts[4] {};
    for (int p = 0; p < 4; ++p)
    {
        const auto a = t[p * 3], b = t[p * 3 + 1];
        if (! juce::CharacterFunctions::isDigit (a) || ! juce::CharacterFunctions::isDigit (b))
            return std::nullopt;
        parts[p] = (int) (a - '0') * 10 + (int) (b - '0');
    }
    // Frames up to 29 pass for every rate. frameForTimecode later clamps them to the rate's last
    // frame.
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59 || parts[3] > 29)
        return std::nullopt;
    return Timecode { parts[0], parts[1], parts[2], parts[3] };
}

juce::String timecodeText (const Timecode& tc, FrameRate rate)
{
    return juce::String::formatted ("%02d:%02d:%02d%c%02d", tc.hours, tc.minutes, tc.seconds,
                                    isDropFrame (rate) ? ';' : ':', tc.frames);
}

} // namespace timecode
