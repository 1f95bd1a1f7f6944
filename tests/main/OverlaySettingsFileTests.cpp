// The settings file's members for the overlay server and the set list: after the Link members,
// in a fixed order, off by default, so a file written before them loads exactly as before.

#include "main/SettingsFile.h"

#include "SettingsFileFixture.h"

#include <gtest/gtest.h>

namespace
{
class OverlaySettingsFile : public zvtest::SettingsFileFixture
{
};

const char* const newKeys[] = { "overlayEnabled",    "overlayPort",   "overlayListen",
                                "setListEnabled",    "setListMinSeconds",
                                "setListFolder",     "overlayKey",    "nowPlayingEnabled" };
} // namespace

TEST_F (OverlaySettingsFile, OldFilesLoadWithEverythingOffAndSaveTheMembersAfterLink)
{
    writeSettingsText ("{\r\n  \"port\": 3651,\r\n  \"linkLatencyMs\": 12.0\r\n}");
    auto s = load();
    EXPECT_FALSE (s.overlayEnabled);
    EXPECT_EQ (s.overlayPort, 8765);
    EXPECT_EQ (s.overlayListen, "127.0.0.1");
    EXPECT_FALSE (s.setListEnabled);
    EXPECT_EQ (s.setListMinSeconds, 30);
    EXPECT_TRUE (s.setListFolder.isEmpty());
    EXPECT_TRUE (s.overlayKey.isEmpty());
    EXPECT_FALSE (s.nowPlayingEnabled);

    s.overlayEnabled = true;
    s.overlayPort = 9001;
    s.overlayListen = "0.0.0.0";
    s.setListEnabled = true;
    s.setListMinSeconds = 45;
    s.setListFolder = "/srv/sets";
    s.overlayKey = "0123456789abcdef0123456789abcdef";
    s.nowPlayingEnabled = true;
    ASSERT_TRUE (saveSettings (s, nullptr));

    const auto text = getSettingsFile().loadFileAsString();
    auto at = text.indexOf ("\"linkLatencyMs\"");
    ASSERT_GE (at, 0);
    for (const auto* key : newKeys)
    {
        const auto next = text.indexOf ("\"" + juce::String (key) + "\"");
        EXPECT_GT (next, at) << key << " is out of order";
        at = next;
    }
    // Later members (timecode) follow it.
    EXPECT_TRUE (text.contains ("\"nowPlayingEnabled\": true,")) << text;

    const auto back = load();
    EXPECT_TRUE (back.overlayEnabled);
    EXPECT_EQ (back.overlayPort, 9001);
    EXPECT_EQ (back.overlayListen, "0.0.0.0");
    EXPECT_TRUE (back.setListEnabled);
    EXPECT_EQ (back.setListMinSeconds, 45);
    EXPECT_EQ (back.setListFolder, "/srv/sets");
    EXPECT_EQ (back.overlayKey, "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE (back.nowPlayingEnabled);
}

TEST_F (OverlaySettingsFile, TheSetListMinimumIsClampedWhenLoaded)
{
    const struct
    {
        const char* json;
        int expected;
    } cases[] = { { "30", 30 },     { "4", 5 },     { "0", 5 },       { "-20", 5 },
                  { "601", 600 },   { "1e300", 600 }, { "\"90\"", 90 }, { "\"abc\"", 30 },
                  { "true", 30 },   { "null", 30 },   { "[45]", 30 },   { "\"\"", 30 },
                  { "59.6", 60 } };
    for (const auto& c : cases)
    {
        writeSettingsText (juce::String ("{ \"setListMinSeconds\": ") + c.json + " }");
        EXPECT_EQ (load().setListMinSeconds, c.expected) << c.json;
    }
}

// A member of the wrong type takes its default, as a file without it does; a number written as a
// string is still a number. (The original members keep the framework's conversions.)
TEST_F (OverlaySettingsFile, AValueOfTheWrongTypeGivesTheDefault)
{
    writeSettingsText (R"({ "overlayEnabled": "abc", "overlayPort": "abc", "overlayListen": 12,
                            "setListEnabled": [true], "setListFolder": false, "overlayKey": 7 })");
    auto s = load();
    const Settings d;
    EXPECT_EQ (s.overlayEnabled, d.overlayEnabled);
    EXPECT_EQ (s.overlayPort, d.overlayPort);
    EXPECT_EQ (s.overlayListen, d.overlayListen);
    EXPECT_EQ (s.setListEnabled, d.setListEnabled);
    EXPECT_EQ (s.setListFolder, d.setListFolder);
    EXPECT_EQ (s.overlayKey, d.overlayKey);

    // Out of range is no port either (only the original ports keep their low 16 bits).
    for (const char* port : { "70000", "0", "-1", "80.5", "65536" })
    {
        writeSettingsText (juce::String ("{ \"overlayPort\": ") + port + " }");
        EXPECT_EQ (load().overlayPort, 8765) << port;
    }

    writeSettingsText (R"({ "overlayEnabled": true, "overlayPort": "9001", "setListEnabled": 1,
                            "overlayListen": "0.0.0.0" })");
    s = load();
    EXPECT_TRUE (s.overlayEnabled);
    EXPECT_EQ (s.overlayPort, 9001);
    EXPECT_TRUE (s.setListEnabled);
    EXPECT_EQ (s.overlayListen, "0.0.0.0");
}
