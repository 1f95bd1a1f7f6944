// The overlay server's rules alone: which requests are served, refused or unknown; the state a
// snapshot carries; the waveform's bytes; and the one-slot mailbox of a client's writer.

#include "overlay/ClientWriter.h"
#include "overlay/OverlayState.h"
#include "overlay/RequestRules.h"
#include "overlay/WaveformBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace overlay;

namespace
{
const juce::String id32 = "0123456789abcdef0123456789abcdef";

RequestRules rulesFor (const juce::String& listen, const juce::String& key = {})
{
    ServerConfig c;
    c.listen = listen;
    c.port = 8765;
    c.key = key;
    juce::StringArray hosts { "127.0.0.1", "localhost" };
    if (listen != "127.0.0.1")
        hosts.add (listen);
    return RequestRules (c, hosts, { "/overlay/draw.js", "/overlay/overlay.css" });
}
} // namespace

TEST (OverlayRequestRules, OnLoopback)
{
    const auto rules = rulesFor ("127.0.0.1");
    const struct
    {
        const char* method;
        const char* path;
        const char* query;
        const char* host;
        const char* origin;
        bool upgrade;
        int status;
    } cases[] = {
        { "GET", "/overlay", "", "127.0.0.1:8765", "", false, 200 },
        { "GET", "/overlay", "show=now", "localhost:8765", "", false, 200 },
        { "GET", "/overlay/draw.js", "", "127.0.0.1:8765", "", false, 200 },
        { "GET", "/overlay/secret.js", "", "127.0.0.1:8765", "", false, 404 },
        { "GET", "/api/state", "", "LOCALHOST:8765", "", false, 200 },
        { "GET", "/api/waveform/0123456789abcdef0123456789abcdef", "", "127.0.0.1:8765", "", false, 200 },
        { "GET", "/api/waveform/0123456789ABCDEF0123456789abcdef", "", "127.0.0.1:8765", "", false, 404 },
        { "GET", "/api/waveform/0123456789abcdef0123456789abcde", "", "127.0.0.1:8765", "", false, 404 },
        { "GET", "/api/waveform/../settings_lite.json", "", "127.0.0.1:8765", "", false, 404 },
        { "GET", "/api/waveform/0123456789abcdef0123456789abcdef/x", "", "127.0.0.1:8765", "", false, 404 },
        { "GET", "/", "", "127.0.0.1:8765", "", false, 404 },
        { "GET", "/etc/passwd", "", "127.0.0.1:8765", "", false, 404 },
        { "POST", "/api/state", "", "127.0.0.1:8765", "", false, 405 },
        { "HEAD", "/overlay", "", "127.0.0.1:8765", "", false, 405 },
        { "PUT", "/overlay", "", "127.0.0.1:8765", "", false, 405 },
        { "GET", "/overlay", "", "", "", false, 403 },                         // no Host
        { "GET", "/overlay", "", "attacker.example:8765", "", false, 403 },    // rebinding
        { "GET", "/overlay", "", "127.0.0.1:8766", "", false, 403 },           // another port
        { "GET", "/overlay", "", "127.0.0.1", "", false, 403 },                // port 80 implied
        { "GET", "/ws", "", "127.0.0.1:8765", "http://127.0.0.1:8765", true, 200 },
        { "GET", "/ws", "", "localhost:8765", "http://localhost:8765", true, 200 },
        { "GET", "/ws", "", "127.0.0.1:8765", "http://localhost:8765", true, 403 },
        { "GET", "/ws", "", "127.0.0.1:8765", "null", true, 403 },
        { "GET", "/ws", "", "127.0.0.1:8765", "", true, 200 },                 // not a browser
        { "GET", "/ws", "", "127.0.0.1:8765", "http://evil.example", true, 403 },
        { "GET", "/ws", "", "127.0.0.1:8765", "", false, 400 },                // no upgrade
        { "GET", "/api/state", "", "127.0.0.1:8765", "http://127.0.0.1:8765", true, 404 },
    };
    for (const auto& c : cases)
    {
        const auto d = rules.decide ({ c.method, c.path, c.query, c.host, c.origin, c.upgrade });
        EXPECT_EQ (d.status, c.status) << c.method << " " << c.path << " Host " << c.host
                                       << " Origin " << c.origin;
    }
    const auto waveform = rules.decide ({ "GET", "/api/waveform/" + id32, "", "127.0.0.1:8765", "", false });
    EXPECT_EQ (waveform.route, Route::waveform);
    EXPECT_EQ (waveform.waveformId, id32);
}

TEST (OverlayRequestRules, BeyondLoopbackEveryDataUrlNeedsTheKey)
{
    const auto rules = rulesFor ("10.1.2.3", "k3y");
    const struct
    {
        const char* path;
        const char* query;
        const char* host;
        bool upgrade;
        int status;
    } cases[] = {
        { "/overlay", "key=k3y", "10.1.2.3:8765", false, 200 },
        { "/overlay", "show=decks&key=k3y", "10.1.2.3:8765", false, 200 },
        { "/overlay", "", "10.1.2.3:8765", false, 403 },
        { "/overlay", "key=k3", "10.1.2.3:8765", false, 403 },
        { "/overlay", "key=k3yy", "10.1.2.3:8765", false, 403 },
        { "/overlay", "key=", "10.1.2.3:8765", false, 403 },
        { "/overlay", "xkey=k3y", "10.1.2.3:8765", false, 403 },
        { "/api/state", "key=k3y", "10.1.2.3:8765", false, 200 },
        { "/api/state", "", "10.1.2.3:8765", false, 403 },
        { "/api/waveform/0123456789abcdef0123456789abcdef", "", "10.1.2.3:8765", false, 403 },
        { "/ws", "key=k3y", "10.1.2.3:8765", true, 200 },
        { "/ws", "", "10.1.2.3:8765", true, 403 },
        { "/overlay/draw.js", "", "10.1.2.3:8765", false, 200 }, // the same for everyone
        { "/overlay", "key=k3y", "10.1.2.4:8765", false, 403 },  // not this machine
    };
    for (const auto& c : cases)
    {
        const juce::String host (c.host);
        const auto d = rules.decide ({ "GET", c.path, c.query, host, c.upgrade ? "http://" + host : "", c.upgrade });
        EXPECT_EQ (d.status, c.status) << c.path << "?" << c.query << " Host " << c.host;
    }

    // A server beyond loopback with no key yet admits nothing that needs one.
    EXPECT_EQ (rulesFor ("10.1.2.3", "").decide ({ "GET", "/overlay", "key=", "10.1.2.3:8765", "", false }).status, 403);
}

// On every address: this computer's own clients need no key (the streaming program's 127.0.0.1
// URL), but still name this machine; a WebSocket client that sends no Origin is no browser and
// passes on the key and Host alone; a browser's foreign or "null" Origin stays refused; an
// address the machine gets later is taken in.
TEST (OverlayRequestRules, OwnPeersNeedNoKeyAndClientsWithoutOriginPassOnKeyAndHost)
{
    auto rules = rulesFor ("0.0.0.0", "k3y");
    const struct
    {
        const char* path;
        const char* query;
        const char* host;
        const char* origin;
        bool upgrade, fromLoopback;
        int status;
    } cases[] = {
        { "/overlay", "", "127.0.0.1:8765", "", false, true, 200 },
        { "/api/state", "", "localhost:8765", "", false, true, 200 },
        { "/ws", "", "127.0.0.1:8765", "http://127.0.0.1:8765", true, true, 200 },
        { "/overlay", "", "rebound.example:8765", "", false, true, 403 }, // Host still holds
        { "/overlay", "", "0.0.0.0:8765", "", false, false, 403 },       // a guest: the key
        { "/ws", "key=k3y", "0.0.0.0:8765", "", true, false, 200 },      // a show controller
        { "/ws", "", "0.0.0.0:8765", "", true, false, 403 },
        { "/ws", "key=k3y", "0.0.0.0:8765", "null", true, false, 403 },
        { "/ws", "key=k3y", "0.0.0.0:8765", "http://evil.example", true, false, 403 },
        { "/ws", "key=k3y", "rebound.example:8765", "", true, false, 403 },
    };
    for (const auto& c : cases)
    {
        RequestFacts facts { "GET", c.path, c.query, c.host, c.origin, c.upgrade };
        facts.fromLoopback = c.fromLoopback;
        EXPECT_EQ (rules.decide (facts).status, c.status)
            << c.path << "?" << c.query << " Host " << c.host << " Origin " << c.origin
            << (c.fromLoopback ? " from loopback" : "");
    }

    EXPECT_FALSE (rules.hostIsThisMachine ("10.9.8.7:8765"));
    rules.setHostNames ({ "127.0.0.1", "localhost", "10.9.8.7" });
    EXPECT_TRUE (rules.hostIsThisMachine ("10.9.8.7:8765"));
}

TEST (OverlayRequestRules, AddressLimitsCountConnectionsBeyondLoopback)
{
    AddressLimits limits (4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (limits.admit ("192.0.2.7"));
    EXPECT_FALSE (limits.admit ("192.0.2.7"));
    EXPECT_TRUE (limits.admit ("192.0.2.8"));
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE (limits.admit ("127.0.0.1"));
    limits.release ("192.0.2.7");
    EXPECT_TRUE (limits.admit ("192.0.2.7"));
    for (int i = 0; i < 4; ++i)
        limits.release ("192.0.2.7");
    EXPECT_EQ (limits.count ("192.0.2.7"), 0);
}

TEST (OverlayRequestRules, KeysAndAddresses)
{
    const auto a = makeOverlayKey(), b = makeOverlayKey();
    EXPECT_EQ (a.length(), 32);
    EXPECT_TRUE (a.containsOnly ("0123456789abcdef"));
    EXPECT_NE (a, b);
    for (const auto* good : { "127.0.0.1", "0.0.0.0", "192.168.1.20" })
        EXPECT_TRUE (isIPv4Address (good)) << good;
    for (const auto* bad : { "", "localhost", "booth.local", "1.2.3", "256.1.1.1", "::1", " 127.0.0.1" })
        EXPECT_FALSE (isIPv4Address (bad)) << bad;
}

//==============================================================================
TEST (OverlayState, TextsAreVersionedAndEscapedAsPlainText)
{
    SnapshotBuilder builder;
    std::array<DeckView, 4> decks {};
    decks[0].title = "<script>alert(1)</script> & \"quotes\"";
    decks[0].waveformIds = waveformIdsForTitle (decks[0].title.toStdString());
    decks[0].state = feed::MotionState::playing;
    setlist::Entries list;

    const auto first = builder.make (1000, 1, decks, list);
    const auto moved = builder.make (2000, 1, decks, list);
    EXPECT_EQ (moved->textVersion, first->textVersion); // motion alone
    decks[1].artist = "New artist";
    const auto changed = builder.make (3000, 1, decks, list);
    EXPECT_EQ (changed->textVersion, first->textVersion + 1);
    const auto live = builder.make (4000, 2, decks, list);
    EXPECT_EQ (live->textVersion, changed->textVersion + 1);
    list.push_back ({ 0, 1, "T", "A", "B", 120.0 });
    const auto listed = builder.make (5000, 2, decks, list);
    EXPECT_EQ (listed->textVersion, live->textVersion + 1);
    EXPECT_EQ (listed->setList->size(), 1u);

    const auto& json = listed->stateJson();
    EXPECT_EQ (json.find ("<"), std::string::npos) << json;
    EXPECT_EQ (json.find (">"), std::string::npos);
    EXPECT_NE (json.find ("\\u003cscript\\u003e"), std::string::npos);
    EXPECT_NE (json.find ("\\\"quotes\\\""), std::string::npos);

    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (json.c_str()), parsed).wasOk()) << json;
    EXPECT_EQ (parsed["type"].toString(), "state");
    EXPECT_EQ (parsed["live"].toString(), "2");
    EXPECT_EQ (parsed["decks"][0]["title"].toString(), decks[0].title);
    EXPECT_EQ (parsed["decks"][0]["state"].toString(), "playing");
    EXPECT_EQ (parsed["decks"][0]["waveform"].toString(), decks[0].waveformIds.primary);
    EXPECT_EQ (parsed["decks"][2]["waveform"].toString(), ""); // no title, no waveform
    EXPECT_EQ (parsed["setList"][0]["title"].toString(), "T");

    juce::var motion;
    ASSERT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (listed->motionJson().c_str()), motion).wasOk());
    EXPECT_EQ (motion["type"].toString(), "motion");
    EXPECT_FALSE (motion["decks"][0].hasProperty ("title"));

    EXPECT_NE (listed->loadedWaveform (decks[0].waveformIds.primary), nullptr);
    EXPECT_EQ (listed->loadedWaveform (waveformIdForTitle ("not loaded")), nullptr);
    EXPECT_EQ (listed->loadedWaveform (waveformIdForTitle ("")), nullptr); // an empty deck
}

TEST (OverlayState, WaveformBytesKeepTheValuesAndColoursOfTheCacheFile)
{
    WaveformGeometry g;
    const int n = 3;
    const signed char values[n][2] = { { -127, 127 }, { 0, 64 }, { -128, 5 } };
    const unsigned char colours[n][3] = { { 255, 0, 0 }, { 0, 255, 0 }, { 10, 20, 30 } };
    for (int k = 0; k < n; ++k)
        for (int v = 0; v < 2; ++v)
            g.vertices.insert (g.vertices.end(),
                               { 2.0f * k / (n - 1) - 1.0f, (values[k][v] / -127.0f) * 0.9f,
                                 colours[k][0] / 255.0f, colours[k][1] / 255.0f,
                                 colours[k][2] / 255.0f, 1.0f });
    g.pointCount = n;
    g.valid = true;

    const auto bytes = compactWaveform (g);
    ASSERT_EQ (bytes.size(), 8u + 5u * n);
    EXPECT_EQ (bytes.substr (0, 4), "ZVW1");
    EXPECT_EQ ((unsigned char) bytes[4], n);
    EXPECT_EQ (bytes[5] | bytes[6] | bytes[7], 0);
    for (int k = 0; k < n; ++k)
    {
        EXPECT_EQ ((signed char) bytes[8 + 5 * k], values[k][0]) << k;
        EXPECT_EQ ((signed char) bytes[9 + 5 * k], values[k][1]) << k;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ ((unsigned char) bytes[10 + 5 * k + c], colours[k][c]) << k;
    }
}

//==============================================================================
// A client whose sends hang keeps at most one snapshot waiting, the newest, and gets the whole
// state when the texts changed meanwhile; other clients' writers are not held up by it.
TEST (OverlayClientWriter, ASlowClientGetsTheNewestAndDelaysNobody)
{
    std::mutex gate;
    gate.lock(); // the slow client's first send hangs here
    std::vector<std::string> slowSent;
    std::atomic<int> slowSends { 0 };
    std::atomic<int> fastSent { 0 };

    ClientWriter slow ([&] (const std::string& m)
                       {
                           slowSent.push_back (m);
                           ++slowSends;
                           const std::lock_guard<std::mutex> wait (gate);
                           return true;
                       });
    ClientWriter fast ([&] (const std::string&)
                       {
                           ++fastSent;
                           return true;
                       });

    SnapshotBuilder builder;
    std::array<DeckView, 4> decks {};
    setlist::Entries list;
    for (int i = 0; i < 100; ++i)
    {
        if (i == 50)
            decks[0].title = "Changed while the client was stuck";
        const auto s = builder.make (1000 + i, 0, decks, list);
        slow.offer (s);
        fast.offer (s);
        // The others come while the slow client is stuck in its first send (its thread may start
        // after all of them were offered otherwise, and take only the last).
        for (int wait = 0; i == 0 && wait < 400 && slowSends.load() == 0; ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }
    for (int i = 0; i < 200 && fastSent.load() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_GT (fastSent.load(), 0);
    EXPECT_EQ (slowSends.load(), 1); // still in its first send

    gate.unlock();
    for (int i = 0; i < 200 && slow.sentCount() < 2; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_EQ (slow.sentCount(), 2u); // the first, then only the newest of the 99 others
    EXPECT_NE (slowSent[1].find ("\"type\":\"state\""), std::string::npos);
    EXPECT_NE (slowSent[1].find ("Changed while the client was stuck"), std::string::npos);
    EXPECT_NE (slowSent[1].find ("\"serverMicros\":1099"), std::string::npos);
}

TEST (OverlayClientWriter, AFailedSendEndsTheWriter)
{
    std::atomic<int> calls { 0 };
    ClientWriter writer ([&] (const std::string&)
                         {
                             ++calls;
                             return false;
                         });
    SnapshotBuilder builder;
    std::array<DeckView, 4> decks {};
    writer.offer (builder.make (1, 0, decks, setlist::Entries {}));
    for (int i = 0; i < 200 && ! writer.failed(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_TRUE (writer.failed());
    writer.offer (builder.make (2, 0, decks, setlist::Entries {}));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (calls.load(), 1);
}
