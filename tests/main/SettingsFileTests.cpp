#include "main/SettingsFile.h"
#include "tests/support/FullDisk.h"

#include "SettingsFileFixture.h"
#include "TestEnvironment.h"

#include "outputs/AudioDeviceState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace
{
using SettingsFileTest = zvtest::SettingsFileFixture;
} // namespace

TEST_F (SettingsFileTest, DefaultsMatchTheShippedValues)
{
    const Settings s;
    EXPECT_EQ (s.ipAddress, "127.0.0.1");
    EXPECT_FALSE (s.listenMulticast);
    EXPECT_EQ (s.port, 3650);
    EXPECT_EQ (s.oscPort, 8000);
    EXPECT_FALSE (s.sendOSC);
    EXPECT_TRUE (s.syphonSpoutEnabled);
    EXPECT_FALSE (s.touchEngineEnabled);
    EXPECT_EQ (s.oscIP, "127.0.0.1");
    EXPECT_TRUE (s.audioDevice.isEmpty());
    EXPECT_EQ (s.mtGain, 1.0);
}

TEST_F (SettingsFileTest, MissingFolderIsCreatedAndDefaultsKept)
{
    ASSERT_FALSE (getSettingsFolder().exists());
    expectDefaults (load());
    EXPECT_TRUE (getSettingsFolder().isDirectory());
    EXPECT_FALSE (getSettingsFile().exists());
    EXPECT_EQ (getSettingsFolder(), zvtest::appSupportFolder());
}

// SetUp emptied the temporary home, the user's application-data folder with it: the settings
// folder is still named under the user's folder, never under the current drive's root.
TEST_F (SettingsFileTest, TheFolderStaysInTheUsersFolderWhenThatIsMissing)
{
    EXPECT_TRUE (getSettingsFolder().isAChildOf (zvtest::temporaryHome()))
        << getSettingsFolder().getFullPathName();
}

TEST_F (SettingsFileTest, UnusableFilesGiveDefaults)
{
    for (const char* text : { "{}", "[1, 2, 3]", "not json at all", "", "{\"port\": ", "42" })
    {
        SCOPED_TRACE (text);
        writeSettingsText (text);
        expectDefaults (load());
    }

    getSettingsFile().deleteFile();
    ASSERT_TRUE (getSettingsFile().createDirectory()); // a folder where the file should be
    expectDefaults (load());
}

TEST_F (SettingsFileTest, AGainFromTheFileIsKeptWithinZeroToFour)
{
    const struct
    {
        const char* json;
        double expected;
    } cases[] = {
        { "0.5", 0.5 },  { "4", 4.0 },        { "100", 4.0 },
        { "1e39", 4.0 }, { "1e308", 4.0 }, // finite as doubles, infinite as floats
        { "-1", 0.0 },   { "\"loud\"", 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        writeSettingsText (juce::String ("{ \"mtGain\": ") + c.json + " }");
        const auto s = load();
        EXPECT_EQ (s.mtGain, c.expected);
    }

    // And what a caller hands over is written clamped.
    Settings loud;
    loud.mtGain = 1e300;
    ASSERT_TRUE (saveSettings (loud, nullptr));
    EXPECT_EQ (load().mtGain, 4.0);
}

TEST_F (SettingsFileTest, ValuesAreConvertedByTheFrameworkRules)
{
    writeSettingsText (R"({ "port": 70000, "oscPort": 65537, "sendOSC": "1", "listenMulticast": 1,
                            "mtGain": "0.25", "ipAddress": 12, "oscIP": "", "toxFile": "/a/b.tox",
                            "fps": 99, "unknown": true, "audioDevice": "<DEVICESETUP/>",
                            "midiDevice": "m" })");
    const auto s = load();
    EXPECT_EQ (s.port, 4464); // 70000 keeps its low 16 bits
    EXPECT_EQ (s.oscPort, 1);
    EXPECT_TRUE (s.sendOSC);
    EXPECT_TRUE (s.listenMulticast);
    EXPECT_DOUBLE_EQ (s.mtGain, 0.25);
    EXPECT_EQ (s.ipAddress, "12");
    EXPECT_EQ (s.oscIP, "");
    EXPECT_EQ (s.toxFile, "/a/b.tox");
    EXPECT_EQ (s.audioDevice, "<DEVICESETUP/>");
    EXPECT_EQ (s.midiDevice, "m");
    EXPECT_TRUE (s.syphonSpoutEnabled); // absent keys keep their defaults
}

TEST_F (SettingsFileTest, SaveWritesOneObjectInFileOrderWithCrlf)
{
    Settings s;
    s.ipAddress = "10.0.0.5";
    s.port = 4000;
    s.mtGain = 0.5;
    s.sendOSC = true;
    s.toxFile = juce::CharPointer_UTF8 ("/shows/na\xc3\xafve \"set\".tox");

    ASSERT_TRUE (saveSettings (s, nullptr));
    ASSERT_TRUE (saveSettings (s, nullptr));

    const auto text = getSettingsFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n  \"ipAddress\": \"10.0.0.5\",\r\n"));
    EXPECT_TRUE (text.endsWith ("}"));
    EXPECT_EQ (text.indexOf ("{"), text.lastIndexOf ("{"));       // one object, not two
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')); // every line end is CRLF

    const char* order[] = { "ipAddress",
                            "listenMulticast",
                            "port",
                            "mtGain",
                            "sendOSC",
                            "oscIP",
                            "oscPort",
                            "syphonSpoutEnabled",
                            "touchEngineEnabled",
                            "toxFile" };
    int last = -1;
    for (auto* key : order)
    {
        const int at = text.indexOf ("\"" + juce::String (key) + "\"");
        EXPECT_GT (at, last) << key;
        last = at;
    }
    // Without an open audio device neither device member is written.
    EXPECT_FALSE (text.contains ("audioDevice"));
    EXPECT_FALSE (text.contains ("midiDevice"));

    const auto back = load();
    EXPECT_EQ (back.ipAddress, s.ipAddress);
    EXPECT_EQ (back.port, s.port);
    EXPECT_EQ (back.mtGain, s.mtGain);
    EXPECT_TRUE (back.sendOSC);
    EXPECT_EQ (back.toxFile, s.toxFile);
}

TEST_F (SettingsFileTest, NoAudioDeviceMeansNoDeviceMembers)
{
    juce::AudioDeviceManager manager; // never initialised: no device is open
    const auto device = describeAudioDevice (manager);
    ASSERT_TRUE (saveSettings (Settings(), &device));
    const auto text = getSettingsFile().loadFileAsString();
    EXPECT_FALSE (text.contains ("audioDevice"));
    EXPECT_FALSE (text.contains ("midiDevice"));
}

// A save that fails part-way (a full disk) keeps the previous file whole and leaves no temporary
// file behind: the new text replaces the old file only once it is complete on disk.
TEST_F (SettingsFileTest, FailedSaveKeepsThePreviousFile)
{
    Settings s;
    s.port = 4321;
    ASSERT_TRUE (saveSettings (s, nullptr));
    const auto before = getSettingsFile().loadFileAsString();

    s.port = 9999;
    bool saved = true;
    {
        zvtest::ScopedFullDisk fullDisk (16); // the write fails part-way
        ASSERT_TRUE (fullDisk.isActive());
        saved = saveSettings (s, nullptr);
    }

    EXPECT_FALSE (saved);
    EXPECT_EQ (getSettingsFile().loadFileAsString(), before);
    EXPECT_EQ (load().port, 4321);
    // No temporary file is left behind.
    EXPECT_EQ (getSettingsFolder().findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

// When the settings folder disappears while the program runs, the next save recreates it
// and writes the user's record (not the defaults).
TEST_F (SettingsFileTest, SaveRecreatesAMissingFolderWithTheUsersValues)
{
    Settings s;
    s.port = 5000;
    s.sendOSC = true;
    s.oscIP = "192.168.1.20";
    ASSERT_TRUE (saveSettings (s, nullptr));
    ASSERT_TRUE (getSettingsFolder().deleteRecursively());

    ASSERT_TRUE (saveSettings (s, nullptr));
    const auto back = load();
    EXPECT_EQ (back.port, 5000);
    EXPECT_TRUE (back.sendOSC);
    EXPECT_EQ (back.oscIP, "192.168.1.20");
}

// The file is plain UTF-8 with only quotes, backslashes and control characters escaped, and
// numbers have at most 15 decimals. JUCE's own writer escaped every non-ASCII character as
// \uXXXX, wrote BEL as "\a" (which other JSON tools reject) and a third with 16 decimals.
TEST_F (SettingsFileTest, FileBytesAreUtf8WithJsonEscapesAndFifteenDecimals)
{
    Settings s;
    s.toxFile = juce::CharPointer_UTF8 ("/shows/\xe6\x9d\xb1\xe4\xba\xac \xc3\xa9t\xc3\xa9\a.tox");
    s.oscIP = juce::CharPointer_UTF8 ("\xec\x84\x9c\xec\x9a\xb8\t\"x\"");
    s.mtGain = 1.0 / 3.0;
    ASSERT_TRUE (saveSettings (s, nullptr));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (getSettingsFile().loadFileAsData (bytes));
    const std::string expected = "{\r\n"
                                 "  \"ipAddress\": \"127.0.0.1\",\r\n"
                                 "  \"listenMulticast\": false,\r\n"
                                 "  \"port\": 3650,\r\n"
                                 "  \"mtGain\": 0.333333333333333,\r\n"
                                 "  \"sendOSC\": false,\r\n"
                                 "  \"oscIP\": \"\xec\x84\x9c\xec\x9a\xb8\\t\\\"x\\\"\",\r\n"
                                 "  \"oscPort\": 8000,\r\n"
                                 "  \"syphonSpoutEnabled\": true,\r\n"
                                 "  \"touchEngineEnabled\": false,\r\n"
                                 "  \"toxFile\": \"/shows/\xe6\x9d\xb1\xe4\xba\xac "
                                 "\xc3\xa9t\xc3\xa9\\u0007.tox\",\r\n"
                                 "  \"sendOSCBeats\": false,\r\n"
                                 "  \"linkEnabled\": false,\r\n"
                                 "  \"linkStartStopSync\": false,\r\n"
                                 "  \"linkLatencyMs\": 0.0,\r\n"
                                 "  \"overlayEnabled\": false,\r\n"
                                 "  \"overlayPort\": 8765,\r\n"
                                 "  \"overlayListen\": \"127.0.0.1\",\r\n"
                                 "  \"setListEnabled\": false,\r\n"
                                 "  \"setListMinSeconds\": 30,\r\n"
                                 "  \"setListFolder\": \"\",\r\n"
                                 "  \"overlayKey\": \"\",\r\n"
                                 "  \"nowPlayingEnabled\": false,\r\n"
                                 "  \"timecodeFps\": 25.0,\r\n"
                                 "  \"timecodeArtnetAddress\": \"\",\r\n"
                                 "  \"timecodeLtcChannel\": 0,\r\n"
                                 "  \"timecodeLtcLevel\": -18.0,\r\n"
                                 "  \"timecodeMtcOutput\": \"\",\r\n"
                                 "  \"timecodeDefaultStart\": \"01:00:00:00\"\r\n"
                                 "}";
    EXPECT_EQ (bytes.toString().toStdString(), expected);

    const auto back = load();
    EXPECT_EQ (back.toxFile, s.toxFile);
    EXPECT_EQ (back.oscIP, s.oscIP);
    EXPECT_NEAR (back.mtGain, 1.0 / 3.0, 1e-15);
}
