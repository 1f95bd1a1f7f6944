// The settings file's timecode members: after every earlier member, in a fixed order, off by
// default, so a file written before them loads exactly as before; values kept within what the
// outputs can use.
#include "main/SettingsFile.h"

#include "SettingsFileFixture.h"

#include <gtest/gtest.h>

namespace
{
class TimecodeSettingsFile : public zvtest::SettingsFileFixture
{
};

const char* const newKeys[] = { "timecodeFps",        "timecodeArtnetAddress", "timecodeLtcChannel",
                                "timecodeLtcLevel",   "timecodeMtcOutput",     "timecodeDefaultStart" };
} // namespace

TEST_F (TimecodeSettingsFile, OldFilesLoadWithEveryOutputOffAndSaveTheMembersLast)
{
    writeSettingsText ("{\r\n  \"port\": 3651,\r\n  \"overlayKey\": \"k\"\r\n}");
    auto s = load();
    EXPECT_EQ (s.timecodeFps, 25.0);
    EXPECT_TRUE (s.timecodeArtnetAddress.isEmpty());
    EXPECT_EQ (s.timecodeLtcChannel, 0);
    EXPECT_EQ (s.timecodeLtcLevel, -18.0);
    EXPECT_TRUE (s.timecodeMtcOutput.isEmpty());
    EXPECT_EQ (s.timecodeDefaultStart, "01:00:00:00");

    s.timecodeFps = 29.97;
    s.timecodeArtnetAddress = "2.255.255.255";
    s.timecodeLtcChannel = 3;
    s.timecodeLtcLevel = -12.5;
    s.timecodeMtcOutput = "zorvane:timecode";
    s.timecodeDefaultStart = "02:00:00;00";
    ASSERT_TRUE (saveSettings (s, nullptr));

    const auto text = getSettingsFile().loadFileAsString();
    auto at = text.indexOf ("\"nowPlayingEnabled\"");
    ASSERT_GE (at, 0);
    for (const auto* key : newKeys)
    {
        const auto next = text.indexOf ("\"" + juce::String (key) + "\"");
        EXPECT_GT (next, at) << key << " is out of order";
        at = next;
    }
    // The file's writer gives every number 15 decimals: 29.97 reads back as itself.
    EXPECT_TRUE (text.contains ("\"timecodeFps\": 29.9")) << text;
    EXPECT_TRUE (text.endsWith ("\"timecodeDefaultStart\": \"02:00:00;00\"\r\n}")) << text;

    const auto back = load();
    EXPECT_EQ (back.timecodeFps, 29.97);
    EXPECT_EQ (back.timecodeArtnetAddress, "2.255.255.255");
    EXPECT_EQ (back.timecodeLtcChannel, 3);
    EXPECT_EQ (back.timecodeLtcLevel, -12.5);
    EXPECT_EQ (back.timecodeMtcOutput, "zorvane:timecode");
    EXPECT_EQ (back.timecodeDefaultStart, "02:00:00;00");
}

TEST_F (TimecodeSettingsFile, ValuesAreKeptToWhatTheOutputsUse)
{
    const struct
    {
        const char* json;
        double fps;
        int channel;
        double level;
    } cases[] = {
        { "{ \"timecodeFps\": 24, \"timecodeLtcChannel\": 2, \"timecodeLtcLevel\": -42 }", 24.0, 2, -42.0 },
        { "{ \"timecodeFps\": 29.970001, \"timecodeLtcChannel\": -1, \"timecodeLtcLevel\": 6 }", 29.97, 0, 0.0 },
        { "{ \"timecodeFps\": 60, \"timecodeLtcChannel\": 100000, \"timecodeLtcLevel\": -1e300 }", 25.0, 64, -42.0 },
        // Text that is not a number keeps the default, as for every member of the file.
        { "{ \"timecodeFps\": \"30\", \"timecodeLtcChannel\": \"5\", \"timecodeLtcLevel\": \"x\" }", 30.0, 5, -18.0 },
    };
    for (const auto& c : cases)
    {
        writeSettingsText (c.json);
        const auto s = load();
        EXPECT_EQ (s.timecodeFps, c.fps) << c.json;
        EXPECT_EQ (s.timecodeLtcChannel, c.channel) << c.json;
        EXPECT_EQ (s.timecodeLtcLevel, c.level) << c.json;
    }
}
