// The receiver thread with real UDP sockets on 127.0.0.1: it listens on a free port, and a
// socket bound to 127.0.0.1:7000 plays the sender, receiving the hello and the requests.
#include "feed/MonotonicClock.h"
#include "feed/SocketThread.h"
#include "feed/WaveformId.h"
#include "tests/support/FeedDatagrams.h"
#include "tests/support/FreeUdpPort.h"
#include "waveform/WaveformCacheFile.h"

#include "../waveform/CacheFileWriter.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using Bytes = std::vector<uint8_t>;
using zvtest::datagram;
using zvtest::largeChunk;
using zvtest::Packer;
using zvtest::waveformChunk;
using zvtest::waveformPayload;

std::string idFor (const std::string& title)
{
    return waveformIdForTitle (title).toStdString();
}

Bytes trackMeta (int deck, const std::string& title)
{
    return datagram (2,
                     [&] (Packer& p)
                     {
                         p.pack_map (3);
                         p.pack (std::string ("Deck"));
                         p.pack (deck);
                         p.pack (std::string ("Title"));
                         p.pack (title);
                         p.pack (std::string ("Artist"));
                         p.pack (std::string ("Artist ") + std::to_string (deck));
                     });
}

/** The sender's side: sends to the receiver, collects what arrives on 127.0.0.1:7000. */
class Sender
{
public:
    Sender() { listening = socket.bindToPort (7000, "127.0.0.1"); }

    void send (int port, const Bytes& bytes)
    {
        socket.write ("127.0.0.1", port, bytes.data(), (int) bytes.size());
    }

    /** Waits up to `ms` for the next datagram on port 7000. */
    std::optional<Bytes> receive (int ms)
    {
        if (socket.waitUntilReady (true, ms) != 1)
            return std::nullopt;
        Bytes bytes (64);
        const auto n = socket.read (bytes.data(), (int) bytes.size(), false);
        if (n <= 0)
            return std::nullopt;
        bytes.resize ((size_t) n);
        return bytes;
    }

    void drain()
    {
        while (receive (0))
        {
        }
    }

    /** The next datagram that is not a hello (a reopened socket may say hello again). */
    std::optional<Bytes> receiveRequest (int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            auto bytes = receive (now < end ? (int) (end - now) : 0);
            if (! bytes || *bytes != Bytes { 9 })
                return bytes;
        }
    }

    bool listening = false;

private:
    juce::DatagramSocket socket;
};

class SocketThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zvtest::clearTemporaryHome();
        ASSERT_TRUE (sender.listening) << "port 7000 is taken";
        settings.ipAddress = "127.0.0.1";
        settings.port = (juce::uint16) zvtest::freeUdpPort();
        thread = std::make_unique<SocketThread> (decks, metas, settings);
        thread->onWaveformCached = [this] { ++cachedCount; };
    }

    void TearDown() override { thread.reset(); }

    void start() { thread->startThread(); }

    void stop()
    {
        thread->signalThreadShouldExit();
        ASSERT_TRUE (thread->waitForThreadToExit (5000));
    }

    void send (const Bytes& bytes) { sender.send (settings.port, bytes); }

    bool waitFor (const std::function<bool()>& condition, int ms = 15000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (5);
        }
        return true;
    }

    /** Waits for the hello so later datagrams are known to reach a listening socket. */
    void startAndAwaitHello()
    {
        start();
        const auto hello = sender.receive (15000);
        ASSERT_TRUE (hello);
        ASSERT_EQ (*hello, Bytes { 9 });
    }

    Sender sender;
    Settings settings;
    DeckRecordsPtr decks = std::make_shared<DeckRecords>();
    MetaRecordsPtr metas = std::make_shared<MetaRecords>();
    std::unique_ptr<SocketThread> thread;
    std::atomic<int> cachedCount { 0 };
};
} // namespace

TEST_F (SocketThreadTest, SaysHelloAndWritesTheRecords)
{
    startAndAwaitHello();

    const auto beforeSend = feed::monotonicMicros();
    send (datagram (1,
                    [] (Packer& p)
                    {
                        p.pack_map (4);
                        p.pack (std::string ("Deck"));
                        p.pack (3);
                        p.pack (std::string ("BPM"));
                        p.pack_double (126.5);
                        p.pack (std::string ("Beat"));
                        p.pack (2);
                        p.pack (std::string ("NormalizedPosition"));
                        p.pack_double (0.5);
                    }));
    send (trackMeta (4, "")); // an empty title: never requested
    send ({ 1, 0x81 });       // cut short: dropped

    ASSERT_TRUE (waitFor ([&] { return decks->read (2).deck == 3 && metas->read (3).deck == 4; }));
    // Stamped on arrival with the motion clock; a deck never heard from keeps 0.
    EXPECT_GE (decks->read (2).arrivalMicros, beforeSend);
    EXPECT_LE (decks->read (2).arrivalMicros, feed::monotonicMicros());
    EXPECT_EQ (decks->read (0).arrivalMicros, 0);
    EXPECT_EQ (decks->read (2).bpm, 126.5);
    EXPECT_EQ (decks->read (2).beat, 2);
    EXPECT_EQ (decks->read (2).normalizedPosition, 0.5);
    EXPECT_EQ (decks->read (0).deck, 0);
    EXPECT_EQ (metas->read (3).artist, "Artist 4");

    // No request for the untitled deck within two passes.
    sender.drain();
    EXPECT_FALSE (sender.receive (2500));
}

TEST_F (SocketThreadTest, RequestsAMissingWaveformUntilItIsCached)
{
    startAndAwaitHello();
    const std::string title = "Na\xc3\xafve Track"; // non-ASCII: the alternative name counts too
    send (trackMeta (2, title));

    const auto request = sender.receive (15000);
    ASSERT_TRUE (request);
    EXPECT_EQ (*request, (Bytes { 3, 2 }));

    // Cached under the alternative name: the next pass (2 s later at the earliest) is silent.
    zvtest::readableWaveform().writeAs (waveformIdsForTitle (title).alternative);
    sender.drain();
    EXPECT_FALSE (sender.receive (4500));
}

TEST_F (SocketThreadTest, RequestSpacingFollowsTheClock)
{
    std::atomic<juce::uint32> now { 100000 };
    thread->setClock ([&] { return now.load(); });
    startAndAwaitHello();

    send (trackMeta (1, "Backoff"));
    ASSERT_TRUE (waitFor ([&] { return metas->read (0).title == "Backoff"; }));
    sender.drain();

    // The first pass ran at start (nothing titled yet): the next is due after more than 1 s.
    now = 101001;
    auto request = sender.receiveRequest (15000);
    ASSERT_TRUE (request);
    EXPECT_EQ (*request, (Bytes { 3, 1 }));

    juce::uint32 last = 101001;
    for (const juce::uint32 gap : { 2000u, 4000u, 8000u, 16000u, 30000u, 30000u })
    {
        now = last + gap; // not yet: the gap must be exceeded
        EXPECT_FALSE (sender.receiveRequest (300)) << "gap " << gap;
        now = last + gap + 1;
        request = sender.receiveRequest (15000);
        ASSERT_TRUE (request) << "gap " << gap;
        EXPECT_EQ (*request, (Bytes { 3, 1 }));
        last += gap + 1;
    }

    zvtest::readableWaveform().writeAs (waveformIdForTitle ("Backoff"));
    now = last + 30001; // this pass finds the file: silent, and the spacing is 1 s again
    EXPECT_FALSE (sender.receiveRequest (500));
    now = last + 31002;
    EXPECT_FALSE (sender.receiveRequest (500));
}

TEST_F (SocketThreadTest, ReassemblesChunksIntoCacheFiles)
{
    startAndAwaitHello();
    const std::string id = idFor ("Chunked");

    send (largeChunk (id, 9, 2, "ccc"));
    send (largeChunk (id, 9, 0, "aaa"));
    send (largeChunk (id, 9, 0, "XXX")); // repeat: ignored
    send (largeChunk (id, 9, 1, "bbb"));
    ASSERT_TRUE (waitFor ([&] { return cachedCount == 1; }));
    EXPECT_EQ (getWaveformCacheFile (juce::String (id)).loadFileAsString(), "aaabbbccc");

    // A waveform-chunk payload is a map: its "Hash" names the file, its "Data" fills it.
    const std::string waveId = idFor ("Waveform");
    const auto payload = waveformPayload (waveId, "WAVEFORM-BYTES");
    const auto half = payload.size() / 2;

    for (auto [order, part] : { std::pair<uint32_t, std::string> { 1, payload.substr (half) },
                                { 0, payload.substr (0, half) } })
        send (waveformChunk (waveId, payload.size(), order, part));

    ASSERT_TRUE (waitFor ([&] { return cachedCount == 2; }));
    EXPECT_EQ (getWaveformCacheFile (juce::String (waveId)).loadFileAsString(), "WAVEFORM-BYTES");

    // An existing file is left as it is and the callback is not called.
    send (largeChunk (id, 3, 0, "new"));
    send (largeChunk (idFor ("Other"), 0, 0, "")); // completes at once: empty file
    ASSERT_TRUE (waitFor ([&] { return cachedCount == 3; }));
    EXPECT_EQ (getWaveformCacheFile (juce::String (id)).loadFileAsString(), "aaabbbccc");
    EXPECT_TRUE (getWaveformCacheFile (waveformIdForTitle ("Other")).existsAsFile());
    EXPECT_EQ (getWaveformCacheFile (waveformIdForTitle ("Other")).getSize(), 0);
}

// The chunks of a type-5 payload carry one "Hash"; the payload inside names the file with its own.
TEST_F (SocketThreadTest, AWaveformPayloadIsStoredUnderItsInnerHash)
{
    startAndAwaitHello();
    const std::string outerId = idFor ("Outer"), innerId = idFor ("Inner");

    const auto payload = waveformPayload (innerId, "INNER-NAMED");
    send (waveformChunk (outerId, payload.size(), 0, payload));

    ASSERT_TRUE (waitFor ([&] { return cachedCount == 1; }));
    EXPECT_EQ (getWaveformCacheFile (juce::String (innerId)).loadFileAsString(), "INNER-NAMED");
    EXPECT_FALSE (getWaveformCacheFile (juce::String (outerId)).exists());
}

TEST_F (SocketThreadTest, KeepsChunksAcrossARestart)
{
    startAndAwaitHello();
    const std::string id = idFor ("Restarted");
    send (largeChunk (id, 6, 0, "abc"));
    send (trackMeta (1, "")); // a marker: once it lands, the chunk before it was handled
    ASSERT_TRUE (waitFor ([&] { return metas->read (0).deck == 1; }));

    stop();
    EXPECT_EQ (thread->pendingPayloads(), 1u);
    thread->startThread();
    sender.drain();
    send (largeChunk (id, 6, 1, "def"));
    // The restarted socket may still be opening: resend until the file appears.
    ASSERT_TRUE (waitFor (
        [&]
        {
            send (largeChunk (id, 6, 1, "def"));
            return cachedCount == 1;
        }));
    EXPECT_EQ (getWaveformCacheFile (juce::String (id)).loadFileAsString(), "abcdef");
}

TEST_F (SocketThreadTest, IdentifiersThatAreNotPlainNeverBecomeFiles)
{
    startAndAwaitHello();
    for (const std::string bad :
         { "../x", "a/b", "0123456789abcdefghijklmnopqrstuv", "../../../../tmp/zv-evil" })
    {
        send (largeChunk (bad, 0, 0, ""));
        send (largeChunk (bad, 3, 0, "abc"));
        send (waveformChunk (bad, 3, 0, "abc"));
    }
    // A good payload after them shows they were all handled.
    send (largeChunk (idFor ("Good"), 1, 0, "g"));
    ASSERT_TRUE (waitFor ([&] { return cachedCount == 1; }));

    thread->signalThreadShouldExit();
    ASSERT_TRUE (thread->waitForThreadToExit (5000));
    EXPECT_EQ (thread->pendingPayloads(), 0u);
    const auto files =
        zvtest::temporaryHome().findChildFiles (juce::File::findFilesAndDirectories, true, "*");
    int regularFiles = 0;
    for (const auto& f : files)
        if (f.existsAsFile())
        {
            ++regularFiles;
            EXPECT_EQ (f, getWaveformCacheFile (waveformIdForTitle ("Good")));
        }
    EXPECT_EQ (regularFiles, 1);
    EXPECT_FALSE (juce::File ("/tmp/zv-evil").exists());
    EXPECT_FALSE (getWaveformCacheFolder().getParentDirectory().getChildFile ("x").exists());
}

TEST_F (SocketThreadTest, StopsPromptlyAndTheDestructorWaits)
{
    start();
    ASSERT_TRUE (waitFor ([&] { return thread->isThreadRunning(); }));
    thread->signalThreadShouldExit();
    EXPECT_TRUE (thread->waitForThreadToExit (1000));
    thread->startThread();
    thread.reset(); // must not hang or kill
    SUCCEED();
}

// Replies go through a counting seam here and never leave: with any listen address but
// 127.0.0.1 they are broadcasts, which must not leave this machine (and which a listener on
// 127.0.0.1:7000 would not see anyway).
TEST_F (SocketThreadTest, WithoutABindableAddressItPausesAndSendsNothing)
{
    struct Case
    {
        const char* listenAddress;
        bool bindable;
    };
    for (const auto& c : { Case { "192.0.2.1", false }, // a documentation address: not here
                           Case { "", true } })         // every address: replies are broadcast
    {
        SCOPED_TRACE (std::string ("listen address \"") + c.listenAddress + "\"");
        thread = std::make_unique<SocketThread> (decks, metas, settings);
        thread->settings.ipAddress = c.listenAddress;
        metas->write (0, Meta { 1, "Never cached", "", "", "" }); // a request would be due

        std::atomic<int> clockReads { 0 }, sends { 0 };
        std::vector<std::string> sentTo;
        std::mutex sentLock;
        thread->setClock (
            [&]
            {
                ++clockReads;
                return juce::Time::getMillisecondCounter();
            });
        thread->setReplySender (
            [&] (juce::DatagramSocket&, const juce::String& address, int port, const juce::uint8*,
                 int)
            {
                ++sends;
                const std::lock_guard<std::mutex> lock (sentLock);
                sentTo.push_back (address.toStdString() + ":" + std::to_string (port));
            });
        start();

        juce::Thread::sleep (1500);
        thread->signalThreadShouldExit();
        EXPECT_TRUE (thread->waitForThreadToExit (1000));

        if (c.bindable)
        {
            // The hello and the first request pass go through the seam, to the broadcast address.
            EXPECT_GE (sends.load(), 2);
            for (const auto& to : sentTo)
                EXPECT_EQ (to, "255.255.255.255:7000");
        }
        else
        {
            // No socket: nothing is sent, and about one pass per 50 ms pause, not a spinning loop.
            EXPECT_EQ (sends.load(), 0);
            EXPECT_LT (clockReads.load(), 500);
            EXPECT_GT (clockReads.load(), 5);
        }
    }
    metas->write (0, Meta {});
    EXPECT_FALSE (sender.receive (0)); // and nothing reached the sender's port
}

// One datagram whose handling throws (here the cache callback, as an allocation failure would)
// is dropped and counted; the receiver goes on with the next one.
TEST_F (SocketThreadTest, ADatagramThatThrowsDoesNotEndTheReceiver)
{
    std::atomic<int> calls { 0 };
    thread->onWaveformCached = [&]
    {
        if (++calls == 1)
            throw std::bad_alloc();
    };
    startAndAwaitHello();

    send (largeChunk (idFor ("Throws"), 1, 0, "t"));
    send (trackMeta (1, "After the throw"));
    ASSERT_TRUE (waitFor ([&] { return metas->read (0).title == "After the throw"; }));
    EXPECT_EQ (thread->datagramsFailed.load(), 1u);
    EXPECT_TRUE (thread->isThreadRunning());

    send (largeChunk (idFor ("Second"), 1, 0, "s"));
    ASSERT_TRUE (waitFor ([&] { return calls == 2; }));
    EXPECT_TRUE (getWaveformCacheFile (waveformIdForTitle ("Second")).existsAsFile());
}

// Feed health reads these from the message thread: datagrams counted, the socket listening,
// and while binding fails, how often and why.
TEST_F (SocketThreadTest, CountsDatagramsAndBindFailuresWithTheReason)
{
    EXPECT_FALSE (thread->listening.load());
    startAndAwaitHello();
    EXPECT_TRUE (thread->listening.load());
    EXPECT_EQ (thread->bindFailures.load(), 0u);
    EXPECT_TRUE (thread->lastBindError().isEmpty());

    const auto before = thread->datagramsHandled.load();
    for (int i = 0; i < 5; ++i)
        send (trackMeta (1, "Count " + std::to_string (i)));
    send (Bytes { 42 }); // an unknown type still arrived
    EXPECT_TRUE (waitFor ([&] { return thread->datagramsHandled.load() == before + 6; }));
    stop();
    EXPECT_FALSE (thread->listening.load());

    struct Case
    {
        const char* address;
        int port;
        const char* reason;
    };
    // A plain socket without the address-reuse options JUCE's sockets set keeps a port busy.
    const int holder = ::socket (AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE (holder, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (::bind (holder, (sockaddr*) &address, sizeof (address)), 0);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::getsockname (holder, (sockaddr*) &address, &length), 0);

    const Case cases[] = {
        { "192.0.2.1", settings.port, "Cannot assign requested address" }, // not on this machine
        { "127.0.0.1", ntohs (address.sin_port), "in use by another program" },
        // The system would pick a port no sender can know: refused before binding.
        { "127.0.0.1", 0, "choose a port from 1 to 65535" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        thread->settings.ipAddress = c.address;
        thread->settings.port = (juce::uint16) c.port;
        const auto failuresBefore = thread->bindFailures.load();
        start();
        // A failed bind is retried about once a second; each attempt counts.
        EXPECT_TRUE (waitFor ([&] { return thread->bindFailures.load() >= failuresBefore + 2; }));
        EXPECT_FALSE (thread->listening.load());
        EXPECT_EQ (thread->lastBindError(), c.reason);
        stop();
    }

    ::close (holder);

    // Bindable again: listening, and the count of failures stays where it was.
    thread->settings.ipAddress = "127.0.0.1";
    thread->settings.port = settings.port;
    const auto failures = thread->bindFailures.load();
    start();
    EXPECT_TRUE (waitFor ([&] { return thread->listening.load(); }));
    EXPECT_EQ (thread->bindFailures.load(), failures);
}

// A unicast port is ours alone: a second receiver on it (a second launch of the program) is
// refused and says why, the first keeps every datagram, and the second keeps trying, so it
// listens as soon as the first one has gone.
TEST_F (SocketThreadTest, ASecondReceiverOnTheSamePortIsRefusedAndKeepsTrying)
{
    startAndAwaitHello();

    SocketThread second (decks, metas, settings);
    second.setReplySender ([] (juce::DatagramSocket&, const juce::String&, int,
                               const juce::uint8*, int) {});
    second.startThread();
    EXPECT_TRUE (waitFor ([&] { return second.bindFailures.load() >= 2; }));
    EXPECT_FALSE (second.listening.load());
    EXPECT_EQ (second.lastBindError(), "in use by another program");
    EXPECT_TRUE (thread->listening.load());

    const auto firstBefore = thread->datagramsHandled.load();
    for (int i = 0; i < 20; ++i)
        send (trackMeta (1, "Only the first hears " + std::to_string (i)));
    EXPECT_TRUE (waitFor ([&] { return thread->datagramsHandled.load() == firstBefore + 20; }));
    EXPECT_EQ (second.datagramsHandled.load(), 0u);

    stop();
    EXPECT_TRUE (waitFor ([&] { return second.listening.load(); }));
    send (trackMeta (2, "Now the second"));
    EXPECT_TRUE (waitFor ([&] { return second.datagramsHandled.load() == 1; }));

    second.signalThreadShouldExit();
    EXPECT_TRUE (second.waitForThreadToExit (5000));
}
