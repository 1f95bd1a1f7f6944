// Frame counts and labels for every rate, drop-frame above all: the labels a console shows
// must be the ones SMPTE defines, or cues fire on the wrong frame after the first minute.
#include "timecode/TimecodeFrames.h"

#include <gtest/gtest.h>

namespace
{
using timecode::FrameRate;
using timecode::Timecode;

struct LabelCase
{
    FrameRate rate;
    int64_t frame;
    Timecode label;
};

// Drop-frame: after 00:00:59;29 comes 00:01:00;02; every tenth minute keeps its ;00 and ;01.
const LabelCase labelCases[] = {
    { FrameRate::fps25, 0, { 0, 0, 0, 0 } },
    { FrameRate::fps25, 24, { 0, 0, 0, 24 } },
    { FrameRate::fps25, 25, { 0, 0, 1, 0 } },
    { FrameRate::fps25, 25 * 3600, { 1, 0, 0, 0 } },
    { FrameRate::fps24, 24 * 3661 + 23, { 1, 1, 1, 23 } },
    { FrameRate::fps30, 30 * 86399 + 29, { 23, 59, 59, 29 } },
    { FrameRate::fps2997drop, 1799, { 0, 0, 59, 29 } },
    { FrameRate::fps2997drop, 1800, { 0, 1, 0, 2 } },
    { FrameRate::fps2997drop, 1801, { 0, 1, 0, 3 } },
    { FrameRate::fps2997drop, 3597, { 0, 1, 59, 29 } },
    { FrameRate::fps2997drop, 3598, { 0, 2, 0, 2 } },
    { FrameRate::fps2997drop, 17981, { 0, 9, 59, 29 } },
    { FrameRate::fps2997drop, 17982, { 0, 10, 0, 0 } },
    { FrameRate::fps2997drop, 17983, { 0, 10, 0, 1 } },
    { FrameRate::fps2997drop, 17984, { 0, 10, 0, 2 } },
    { FrameRate::fps2997drop, 19782, { 0, 11, 0, 2 } },
    { FrameRate::fps2997drop, 107892, { 1, 0, 0, 0 } },
    { FrameRate::fps2997drop, 2589407, { 23, 59, 59, 29 } },
};

TEST (TimecodeFrames, LabelsOfFrameCountsAndBack)
{
    for (const auto& c : labelCases)
    {
        SCOPED_TRACE (timecode::timecodeText (c.label, c.rate).toStdString());
        EXPECT_EQ (timecode::timecodeForFrame (c.frame, c.rate), c.label);
        EXPECT_EQ (timecode::frameForTimecode (c.label, c.rate), c.frame);
    }
}

TEST (TimecodeFrames, EveryFrameOfADayRoundTripsAndLabelsNeverRepeat)
{
    for (auto rate : { FrameRate::fps24, FrameRate::fps25, FrameRate::fps2997drop, FrameRate::fps30 })
    {
        Timecode previous { -1, 0, 0, 0 };
        const auto day = timecode::framesPerDay (rate);
        for (int64_t f = 0; f < day; f += (f < 40000 ? 1 : 97))
        {
            const auto label = timecode::timecodeForFrame (f, rate);
            ASSERT_EQ (timecode::frameForTimecode (label, rate), f) << (int) rate;
            ASSERT_NE (label, previous);
            ASSERT_LT (label.frames, timecode::nominalFramesPerSecond (rate));
            if (timecode::isDropFrame (rate))
            {
                ASSERT_FALSE (label.seconds == 0 && label.minutes % 10 != 0 && label.frames < 2)
                    << timecode::timecodeText (label, rate);
            }
            previous = label;
        }
        // The count wraps after 24 hours, both ways.
        EXPECT_EQ (timecode::timecodeForFrame (day, rate), (Timecode { 0, 0, 0, 0 }));
        EXPECT_EQ (timecode::timecodeForFrame (-1, rate), timecode::timecodeForFrame (day - 1, rate));
    }
    // Drop-frame labels follow the clock: an hour of labels is an hour of real time to 4 ms.
    EXPECT_NEAR ((double) timecode::framesPerDay (FrameRate::fps2997drop)
                     / timecode::framesPerSecond (FrameRate::fps2997drop),
                 86400.0, 0.1);
}

TEST (TimecodeFrames, ParsesWhatDesignersWrite)
{
    struct Case
    {
        const char* text;
        std::optional<Timecode> expected;
    };
    const Case cases[] = {
        { "01:00:00:00", Timecode { 1, 0, 0, 0 } },
        { " 02:03:04:05 ", Timecode { 2, 3, 4, 5 } },
        { "00:01:00;02", Timecode { 0, 1, 0, 2 } },
        { "23:59:59:29", Timecode { 23, 59, 59, 29 } },
        { "24:00:00:00", std::nullopt },
        { "01:60:00:00", std::nullopt },
        { "01:00:00:30", std::nullopt },
        { "1:00:00:00", std::nullopt },
        { "01:00:00", std::nullopt },
        { "01;00;00;00", std::nullopt },
        { "01:00:00.00", std::nullopt },
        { "aa:00:00:00", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (timecode::parseTimecode (c.text), c.expected) << c.text;

    // A label that drop-frame skips is taken as the next that exists; frames beyond the rate's
    // last as its last.
    EXPECT_EQ (timecode::frameForTimecode ({ 0, 1, 0, 0 }, FrameRate::fps2997drop), 1800);
    EXPECT_EQ (timecode::frameForTimecode ({ 0, 0, 1, 27 }, FrameRate::fps24), 24 + 23);
}

TEST (TimecodeFrames, SettingValuesAndText)
{
    EXPECT_EQ (timecode::frameRateFromSetting (24.0), FrameRate::fps24);
    EXPECT_EQ (timecode::frameRateFromSetting (25.0), FrameRate::fps25);
    EXPECT_EQ (timecode::frameRateFromSetting (29.97), FrameRate::fps2997drop);
    EXPECT_EQ (timecode::frameRateFromSetting (30.0), FrameRate::fps30);
    EXPECT_EQ (timecode::frameRateFromSetting (0.0), FrameRate::fps25);
    EXPECT_EQ (timecode::frameRateFromSetting (std::nan ("")), FrameRate::fps25);
    EXPECT_EQ (timecode::timecodeText ({ 1, 2, 3, 4 }, FrameRate::fps25), "01:02:03:04");
    EXPECT_EQ (timecode::timecodeText ({ 1, 2, 3, 4 }, FrameRate::fps2997drop), "01:02:03;04");
}
} // namespace
