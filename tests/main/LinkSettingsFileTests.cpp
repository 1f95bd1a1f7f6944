// The settings file's members for beat messages and Ableton Link: appended after the original
// members, off by default, so a file written before them loads exactly as before.

#include "main/SettingsFile.h"

#include "SettingsFileFixture.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
class LinkSettingsFile : public zvtest::SettingsFileFixture
{
protected:
    /** The member names of the file, in file order. */
    static juce::StringArray keysInFile()
    {
        juce::StringArray keys;
        juce::StringArray lines;
        lines.addLines (getSettingsFile().loadFileAsString());
        for (const auto& line : lines)
            if (line.trim().startsWith ("\""))
                keys.add (line.trim()
                              .fromFirstOccurrenceOf ("\"", false, false)
                              .upToFirstOccurrenceOf ("\"", false, false));
        return keys;
    }
};

// A file of the program before these members, as it wrote it.
const char* const oldFile = "{\r\n"
                            "  \"ipAddress\": \"127.0.0.1\",\r\n"
                            "  \"listenMulticast\": false,\r\n"
                            "  \"port\": 3651,\r\n"
                            "  \"mtGain\": 0.75,\r\n"
                            "  \"sendOSC\": true,\r\n"
                            "  \"oscIP\": \"10.0.0.9\",\r\n"
                            "  \"oscPort\": 9000,\r\n"
                            "  \"syphonSpoutEnabled\": false,\r\n"
                            "  \"touchEngineEnabled\": false,\r\n"
                            "  \"toxFile\": \"\"\r\n"
                            "}";

const char* const newKeys[] = { "sendOSCBeats", "linkEnabled", "linkStartStopSync",
                                "linkLatencyMs" };
} // namespace

TEST_F (LinkSettingsFile, DefaultsAreOff)
{
    const Settings d;
    EXPECT_FALSE (d.sendOSCBeats);
    EXPECT_FALSE (d.linkEnabled);
    EXPECT_FALSE (d.linkStartStopSync);
    EXPECT_EQ (d.linkLatencyMs, 0.0);
}

TEST_F (LinkSettingsFile, RoundTripAppendsTheMembersAfterTheOriginalOnes)
{
    Settings s;
    s.sendOSCBeats = true;
    s.linkEnabled = true;
    s.linkStartStopSync = true;
    s.linkLatencyMs = -37.25;
    ASSERT_TRUE (saveSettings (s, nullptr));

    const auto back = load();
    EXPECT_TRUE (back.sendOSCBeats);
    EXPECT_TRUE (back.linkEnabled);
    EXPECT_TRUE (back.linkStartStopSync);
    EXPECT_EQ (back.linkLatencyMs, -37.25);

    const auto keys = keysInFile();
    const auto first = keys.indexOf (newKeys[0]);
    ASSERT_GE (first, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (keys[first + i], newKeys[i]);
    EXPECT_LT (keys.indexOf ("toxFile"), keys.indexOf ("sendOSCBeats"));
}

// A file without the new members loads with everything of them off, the rest as before, and
// the next save keeps the original members in their order with the new ones appended.
TEST_F (LinkSettingsFile, OldFileLoadsWithLinkOffAndIsSavedWithTheMembersAppended)
{
    writeSettingsText (oldFile);
    const auto s = load();
    EXPECT_FALSE (s.linkEnabled);
    EXPECT_FALSE (s.linkStartStopSync);
    EXPECT_FALSE (s.sendOSCBeats);
    EXPECT_EQ (s.linkLatencyMs, 0.0);
    EXPECT_EQ (s.port, 3651);
    EXPECT_EQ (s.mtGain, 0.75);
    EXPECT_TRUE (s.sendOSC);
    EXPECT_EQ (s.oscIP, "10.0.0.9");

    ASSERT_TRUE (saveSettings (s, nullptr));
    const auto text = getSettingsFile().loadFileAsString();
    const juce::String oldText (oldFile);
    // Everything up to the last original member is written exactly as before.
    EXPECT_TRUE (text.startsWith (oldText.upToLastOccurrenceOf ("\"\"", true, false)));
    EXPECT_TRUE (text.contains ("\"toxFile\": \"\",\r\n  \"sendOSCBeats\": false,\r\n"
                                "  \"linkEnabled\": false,\r\n"
                                "  \"linkStartStopSync\": false,\r\n  \"linkLatencyMs\": 0.0"))
        << text;
}

// The latency offset is clamped to +-100 ms when loaded, whatever the file says; other values are
// converted by the framework's rules like every other member.
TEST_F (LinkSettingsFile, LatencyIsClampedWhenLoaded)
{
    struct Case
    {
        const char* json;
        double expected;
    };
    const Case cases[] = { { "500", 100.0 },   { "-500", -100.0 },   { "100", 100.0 },
                           { "-99.5", -99.5 }, { "\"12.5\"", 12.5 }, { "\"abc\"", 0.0 },
                           { "true", 0.0 },    { "1e300", 100.0 }, { "null", 0.0 } };
    for (const auto& c : cases)
    {
        writeSettingsText (juce::String ("{ \"linkLatencyMs\": ") + c.json + " }");
        EXPECT_EQ (load().linkLatencyMs, c.expected) << c.json;
    }

    writeSettingsText ("{ \"linkEnabled\": 1, \"linkStartStopSync\": \"1\", \"sendOSCBeats\": 0 }");
    const auto s = load();
    EXPECT_TRUE (s.linkEnabled);
    EXPECT_TRUE (s.linkStartStopSync);
    EXPECT_FALSE (s.sendOSCBeats);

    // Not a truth value at all: the default (off), where the framework made a list or an object
    // true.
    writeSettingsText ("{ \"linkEnabled\": \"abc\", \"linkStartStopSync\": [1], \"sendOSCBeats\": {} }");
    const auto odd = load();
    EXPECT_FALSE (odd.linkEnabled);
    EXPECT_FALSE (odd.linkStartStopSync);
    EXPECT_FALSE (odd.sendOSCBeats);
}
