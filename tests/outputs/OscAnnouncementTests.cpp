// Track announcements of a real main component, received by an independent OSC receiver
// (python3-liblo in /usr/bin/python3, see osc_receive.py) on 127.0.0.1.

#include "OutputsTestSupport.h"
#include "TestEnvironment.h"
#include "TestResolver.h"
#include "main/MainComponent.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace
{
struct OscMessage
{
    juce::String path, types;
    juce::Array<juce::var> args;

    juce::String toString() const
    {
        juce::StringArray parts;
        for (const auto& a : args)
            parts.add (a.isString() ? "\"" + a.toString() + "\"" : a.toString());
        return path + " ," + types + " " + parts.joinIntoString (" ");
    }
};

std::vector<juce::String> describe (const std::vector<OscMessage>& messages)
{
    std::vector<juce::String> result;
    for (const auto& m : messages)
        result.push_back (m.toString());
    return result;
}

/** The five messages deck `n` must send, as the receiver reports them. */
std::vector<OscMessage> announcement (int n, const juce::String& title, const juce::String& artist,
                                      const juce::String& album, double bpm)
{
    const juce::String base = "/zorvane/deck/" + juce::String (n);
    return {
        { base + "/title", "s", { title } },
        { base + "/artist", "s", { artist } },
        { base + "/album", "s", { album } },
        { base + "/bpm", "f", { bpm } },
        { base + "/track", "isssf", { n, title, artist, album, bpm } },
    };
}

std::vector<OscMessage> concat (std::initializer_list<std::vector<OscMessage>> parts)
{
    std::vector<OscMessage> all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

/** osc_receive.py listening on `port`; every received message is one JSON line in a file. */
class OscReceiver
{
public:
    explicit OscReceiver (int port)
        : folder (zvtest::temporaryHome().getChildFile ("osc-" + juce::String (port)))
        , process (
              (folder.createDirectory(),
               juce::StringArray {
                   "/usr/bin/python3",
                   zvtest::outputsTestScripts().getChildFile ("osc_receive.py").getFullPathName(),
                   juce::String (port), folder.getChildFile ("messages.jsonl").getFullPathName(),
                   folder.getChildFile ("ready").getFullPathName() }),
              folder.getChildFile ("receiver.log"))
    {
    }

    bool waitUntilListening()
    {
        return zvtest::pumpUntil (
                   [this]
                   { return folder.getChildFile ("ready").exists() || ! process.isRunning(); },
                   20000)
               && folder.getChildFile ("ready").exists();
    }

    juce::String log() const { return folder.getChildFile ("receiver.log").loadFileAsString(); }

    std::vector<OscMessage> messages() const
    {
        std::vector<OscMessage> result;
        juce::StringArray lines;
        lines.addLines (folder.getChildFile ("messages.jsonl").loadFileAsString());
        for (const auto& line : lines)
        {
            if (line.trim().isEmpty())
                continue;
            const auto json = juce::JSON::parse (line);
            OscMessage m { json["path"].toString(), json["types"].toString(), {} };
            if (auto* args = json["args"].getArray())
                m.args = *args;
            result.push_back (m);
        }
        return result;
    }

    /** Pumps the message loop (so the main component's timer ticks too) until `count` messages
        arrived, then a little longer so that extra messages would show up as well. */
    std::vector<OscMessage> waitForMessages (size_t count)
    {
        zvtest::pumpUntil ([&] { return messages().size() >= count; }, 15000);
        return settle();
    }

    /** Pumps for a while and returns what arrived: for checks that nothing more is sent. */
    std::vector<OscMessage> settle()
    {
        zvtest::pumpFor (300);
        return messages();
    }

private:
    juce::File folder;
    zvtest::ChildProcessGuard process;
};

/** Messages compare as texts: numbers through the receiver's JSON, floats exact for the
    values used here (all representable in 32 bits). */
void expectMessages (const std::vector<OscMessage>& got, const std::vector<OscMessage>& expected)
{
    EXPECT_EQ (describe (got), describe (expected));
}

/** Local ports of this process's UDP sockets (from its own descriptors and /proc/net). */
std::multiset<int> ownUdpPorts()
{
    std::set<std::string> inodes;
    if (auto* dir = opendir ("/proc/self/fd"))
    {
        while (auto* entry = readdir (dir))
        {
            char target[256] = {};
            const auto path = std::string ("/proc/self/fd/") + entry->d_name;
            const auto length = readlink (path.c_str(), target, sizeof (target) - 1);
            const std::string link (target, length > 0 ? (size_t) length : 0);
            if (link.rfind ("socket:[", 0) == 0)
                inodes.insert (link.substr (8, link.size() - 9));
        }
        closedir (dir);
    }

    std::multiset<int> ports;
    for (auto table : { "/proc/self/net/udp", "/proc/self/net/udp6" })
    {
        std::ifstream in (table);
        std::string line;
        std::getline (in, line); // header
        while (std::getline (in, line))
        {
            std::istringstream fields (line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid
                >> timeout >> inode;
            if (inodes.count (inode) != 0)
                ports.insert (std::stoi (local.substr (local.find (':') + 1), nullptr, 16));
        }
    }
    return ports;
}

/** UDP sockets of this process other than the feed receiver's (bound to `feedPort`, or not
    bound at all when its bind failed): the OSC sender's socket is the only other one. */
int otherUdpSockets (int feedPort)
{
    int count = 0;
    for (int port : ownUdpPorts())
        count += port != feedPort && port != 0;
    return count;
}

class OscAnnouncementTest : public ::testing::Test
{
protected:
    void SetUp() override { zvtest::clearTemporaryHome(); }
    void TearDown() override { main.reset(); }

    /** A main component whose settings file sends announcements to `host`:`port`. */
    void start (bool sendOSC, const juce::String& host, int port)
    {
        settings = zvtest::testSettings();
        settings.sendOSC = sendOSC;
        settings.oscIP = host;
        settings.oscPort = (juce::uint16) port;
        zvtest::writeSettingsFile (settings);
        main = std::make_unique<MainComponent>();
    }

    void setTrack (int deckNumber, const juce::String& title, const juce::String& artist = {},
                   const juce::String& album = {}, double bpm = 0.0)
    {
        Meta m;
        m.deck = deckNumber;
        m.title = title.toStdString();
        m.artist = artist.toStdString();
        m.album = album.toStdString();
        main->getMetaRecords().write (deckNumber - 1, m);
        setBpm (deckNumber, bpm);
    }

    void setBpm (int deckNumber, double bpm)
    {
        Deck d;
        d.deck = deckNumber;
        d.bpm = bpm;
        main->getDeckRecords().write (deckNumber - 1, d);
    }

    Settings settings;
    std::unique_ptr<MainComponent> main;
};

TEST_F (OscAnnouncementTest, TrackChangesSendFiveMessagesInDeckOrder)
{
    const int port = zvtest::freeUdpPort();
    OscReceiver receiver (port);
    ASSERT_TRUE (receiver.waitUntilListening()) << receiver.log();
    start (true, "127.0.0.1", port);
    ASSERT_TRUE (main->isOscConnected());

    // Nothing loaded: empty titles equal the cleared memory, nothing is announced.
    main->timerCallback();

    // UTF-8 texts arrive as the same characters.
    const auto title = juce::String::fromUTF8 (u8"Caf\u00e9 \u2013 N\u00fa\u00f1ez");
    setTrack (2, title, "Artist Two", "Album Two", 123.5);
    main->timerCallback();
    auto expected = announcement (2, title, "Artist Two", "Album Two", 123.5);
    expectMessages (receiver.waitForMessages (expected.size()), expected);

    // Two decks in one tick: the lower deck first, whatever order the records changed in.
    setTrack (4, "Four", "A4", "B4", 90.0);
    setTrack (1, "One", "A1", "B1", 128.0);
    main->timerCallback();
    expected = concat ({ expected, announcement (1, "One", "A1", "B1", 128.0),
                         announcement (4, "Four", "A4", "B4", 90.0) });
    expectMessages (receiver.waitForMessages (expected.size()), expected);

    // Same title, other artist and tempo: not a track change.
    setTrack (1, "One", "Someone else", "B1", 140.0);
    main->timerCallback();
    expectMessages (receiver.settle(), expected);
}

TEST_F (OscAnnouncementTest, EveryTitleChangeCountsAndUnloadingSendsEmptyTexts)
{
    const int port = zvtest::freeUdpPort();
    OscReceiver receiver (port);
    ASSERT_TRUE (receiver.waitUntilListening()) << receiver.log();
    start (true, "127.0.0.1", port);

    // Each load lasts until its announcement is out: a load that replaces one still waiting
    // for the destination replaces its announcement as well.
    const struct
    {
        const char* title;
        double bpm;
    } loads[] = {
        { "A", 100.0 }, { "B", 101.0 }, { "A", 102.0 },
        { "a", 103.0 }, // letter case alone is a change
        { "", 104.25 }, // unloaded: empty texts and the current tempo
    };
    std::vector<OscMessage> expected;
    for (const auto& load : loads)
    {
        const juce::String texts = *load.title != 0 ? "x" : "";
        const juce::String album = *load.title != 0 ? "y" : "";
        setTrack (3, load.title, texts, album, load.bpm);
        main->timerCallback();
        expected = concat ({ expected, announcement (3, load.title, texts, album, load.bpm) });
        zvtest::pumpUntil ([&] { return receiver.messages().size() >= expected.size(); }, 15000);
    }
    expectMessages (receiver.settle(), expected);
}

TEST_F (OscAnnouncementTest, ReloadAnnouncesEveryLoadedDeckAgain)
{
    const int port = zvtest::freeUdpPort();
    OscReceiver receiver (port);
    ASSERT_TRUE (receiver.waitUntilListening()) << receiver.log();
    start (true, "127.0.0.1", port);

    setTrack (1, "One", "A1", "B1", 120.0);
    setTrack (3, "Three", "A3", "B3", 125.0);
    main->timerCallback();
    auto expected = concat ({ announcement (1, "One", "A1", "B1", 120.0),
                              announcement (3, "Three", "A3", "B3", 125.0) });
    expectMessages (receiver.waitForMessages (expected.size()), expected);

    main->applySettings (main->getSettings());
    main->timerCallback();
    expected = concat ({ expected, expected });
    expectMessages (receiver.waitForMessages (expected.size()), expected);
}

TEST_F (OscAnnouncementTest, SendOscOffOpensNoSocketAndSendsNothing)
{
    const int port = zvtest::freeUdpPort();
    OscReceiver receiver (port);
    ASSERT_TRUE (receiver.waitUntilListening()) << receiver.log();
    start (false, "127.0.0.1", port);
    const int feedPort = settings.port;

    EXPECT_FALSE (main->isOscConnected());
    EXPECT_EQ (otherUdpSockets (feedPort), 0);

    setTrack (2, "Unheard", "x", "y", 100.0);
    main->timerCallback();

    // Switching on connects (one socket) and re-announces the loaded deck; nothing was sent
    // before, so these five are all the receiver ever gets.
    auto s = main->getSettings();
    s.sendOSC = true;
    main->applySettings (s);
    EXPECT_TRUE (main->isOscConnected());
    EXPECT_EQ (otherUdpSockets (feedPort), 1);
    main->timerCallback();
    const auto expected = announcement (2, "Unheard", "x", "y", 100.0);
    expectMessages (receiver.waitForMessages (expected.size()), expected);

    // A reload with OSC still on replaces the socket rather than adding one.
    main->applySettings (s);
    EXPECT_EQ (otherUdpSockets (feedPort), 1);

    // Switching off closes it; a change seen meanwhile is recorded and never announced later.
    s.sendOSC = false;
    main->applySettings (s);
    EXPECT_FALSE (main->isOscConnected());
    EXPECT_EQ (otherUdpSockets (feedPort), 0);
    setTrack (2, "Also unheard", "x", "y", 100.0);
    main->timerCallback();
    expectMessages (receiver.settle(), expected);
}

TEST_F (OscAnnouncementTest, EmptyHostAndPortZeroSendTo127001Port8000)
{
    OscReceiver receiver (8000);
    ASSERT_TRUE (receiver.waitUntilListening()) << "port 8000 must be free for this test\n"
                                                << receiver.log();
    start (true, "", 0);
    ASSERT_TRUE (main->isOscConnected());

    setTrack (1, "Default destination", "x", "y", 120.0);
    main->timerCallback();
    const auto expected = announcement (1, "Default destination", "x", "y", 120.0);
    expectMessages (receiver.waitForMessages (expected.size()), expected);
}
TEST_F (OscAnnouncementTest, AHangingLookupHoldsUpNeitherTheTickNorAnyAnnouncement)
{
    const int port = zvtest::freeUdpPort();
    OscReceiver receiver (port);
    ASSERT_TRUE (receiver.waitUntilListening()) << receiver.log();
    start (false, "127.0.0.1", port);

    // The host name's lookup hangs until the test releases it.
    zvtest::TestResolver resolver;
    resolver.gate();
    main->getOscSender().setResolver (resolver.seam());
    auto s = main->getSettings();
    s.sendOSC = true;
    s.oscIP = "venue-pc";
    main->applySettings (s);
    EXPECT_TRUE (main->isOscConnected()) << "the socket is open while the name is looked up";
    ASSERT_TRUE (resolver.waitUntilInside (1));
    EXPECT_EQ (main->getOscSender().getStatus().toText(), "Resolving venue-pc");

    // Deck 1 loads; 200 ticks (about 3 s of them) all run while the lookup still hangs.
    setTrack (1, "Early", "x", "y", 120.0);
    for (int tick = 0; tick < 200; ++tick)
        main->timerCallback();
    EXPECT_EQ (main->getLastTitle (0), "Early");
    EXPECT_EQ (resolver.inside(), 1) << "the lookup ended before the ticks did";

    // The lookup goes on past the time an announcement used to be given (2 s); meanwhile the
    // metronome gain is changed, which keeps the destination (no second lookup) and announces
    // deck 1 again, replacing the announcement that waits. Deck 2 loads later. Both decks'
    // announcements go out once the name is known, once each.
    zvtest::pumpFor (2500);
    s.mtGain = 0.5;
    main->applySettings (s);
    main->timerCallback();
    setTrack (2, "Late", "x2", "y2", 98.0);
    main->timerCallback();
    EXPECT_EQ (resolver.hostsAsked(), juce::StringArray ("venue-pc"));
    resolver.release();

    const auto expected = concat (
        { announcement (1, "Early", "x", "y", 120.0), announcement (2, "Late", "x2", "y2", 98.0) });
    expectMessages (receiver.waitForMessages (expected.size()), expected);
    expectMessages (receiver.settle(), expected);
    EXPECT_EQ (main->getOscSender().getDroppedBatches(), 1) << "the replaced announcement";
    EXPECT_EQ (main->getOscSender().getStatus().toText(),
               "Sending to 127.0.0.1:" + juce::String (port));
    EXPECT_EQ (resolver.hostsAsked(), juce::StringArray ("venue-pc"));
}
} // namespace
