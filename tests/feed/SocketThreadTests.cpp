// The receiver thread with real UDP sockets on 127.0.0.1: it listens on a free port, and a
// socket bound to 127.0.0.1:7000 plays the sender, receiving the hello and the requests.
#include "feed/MonotonicClock.h"
#include "feed/ReceiveBuffer.h"
#include "feed/SocketThread.h"
#include "feed/UnstoredWaveforms.h"
#include "feed/WaveformCacheWriter.h"
#include "feed/WaveformId.h"
#include "LogCapture.h"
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
#include <sys/stat.h>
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

Bytes deckPosition (int deck, double position)
{
    return datagram (1,
                     [&] (Packer& p)
                     {
                         p.pack_map (2);
                         p.pack (std::string ("Deck"));
                         p.pack (deck);
                         p.pack (std::string ("NormalizedPosition"));
                         p.pack_double (position);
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

// A cache job that throws (here the callback after a write, as an allocation failure would) is
// dropped and counted; the receiver and the cache worker go on with the next ones.
TEST_F (SocketThreadTest, ACacheJobThatThrowsEndsNeitherTheReceiverNorTheWorker)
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
    ASSERT_TRUE (waitFor ([&] { return thread->cacheJobsFailed() == 1u; }));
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

// The disk never holds up the datagrams: while a cache write stalls, deck datagrams keep being
// applied; payloads beyond the worker's queue are dropped (and asked for again), not waited for.
TEST_F (SocketThreadTest, DatagramsKeepBeingAppliedWhileACacheWriteStalls)
{
    std::mutex gate;
    std::unique_lock<std::mutex> closed (gate);
    std::atomic<int> writes { 0 };
    thread->setCacheStore (
        [&] (const std::string& id, const void* data, size_t size, std::string* why)
        {
            ++writes;
            const std::lock_guard<std::mutex> wait (gate); // a disk that does not answer
            return writeWaveformCacheFile (id, data, size, why);
        });
    startAndAwaitHello();

    send (largeChunk (idFor ("Stalled write"), 1, 0, "s"));
    ASSERT_TRUE (waitFor ([&] { return writes == 1; }));

    const auto queued = WaveformCacheWorker::maxQueuedPayloads;
    for (size_t i = 0; i <= queued; ++i)
        send (largeChunk (idFor ("Queued " + std::to_string (i)), 1, 0, "q"));
    for (int i = 1; i <= 100; ++i)
        send (deckPosition (2, i / 100.0));

    EXPECT_TRUE (waitFor ([&] { return decks->read (1).normalizedPosition == 1.0; }, 5000))
        << "the deck datagrams waited for the disk";
    EXPECT_TRUE (waitFor ([&] { return thread->payloadsDropped() == 1u; }, 5000));

    closed.unlock();
    EXPECT_TRUE (waitFor ([&] { return cachedCount == (int) queued + 1; }));
    EXPECT_FALSE (
        getWaveformCacheFile (waveformIdForTitle ("Queued " + std::to_string (queued))).exists())
        << "the payload that found the queue full";
}

// A larger receive buffer than JUCE's 64 KiB, as far as the system allows (a stock kernel caps
// it at net.core.rmem_max, 208 KiB, and reports twice what it allows).
TEST_F (SocketThreadTest, AsksForALargerReceiveBuffer)
{
    startAndAwaitHello();
    const auto cap = juce::File ("/proc/sys/net/core/rmem_max").loadFileAsString().getIntValue();
    ASSERT_GT (cap, 0);
    EXPECT_EQ (thread->receiveBufferBytes.load(),
               2 * std::min (cap, feed::wantedReceiveBufferBytes));
}

// One deck whose waveform never arrives backs off alone: another deck's new track is asked for
// at the next pass.
TEST_F (SocketThreadTest, EachDeckBacksOffOnItsOwn)
{
    std::atomic<juce::uint32> now { 200000 };
    thread->setClock ([&] { return now.load(); });
    startAndAwaitHello();

    send (trackMeta (1, "Never arrives"));
    ASSERT_TRUE (waitFor ([&] { return metas->read (0).title == "Never arrives"; }));
    juce::uint32 last = 200000;
    for (const juce::uint32 gap : { 1000u, 2000u, 4000u })
    {
        now = last + gap + 1;
        last = now;
        const auto request = sender.receiveRequest (15000);
        ASSERT_TRUE (request);
        EXPECT_EQ (*request, (Bytes { 3, 1 }));
    }

    // Deck 1 now waits 8 s; deck 3's new track is asked for once its own 1 s has passed.
    send (trackMeta (3, "New on deck 3"));
    ASSERT_TRUE (waitFor ([&] { return metas->read (2).title == "New on deck 3"; }));
    now = last + 1001;
    const auto request = sender.receiveRequest (5000);
    ASSERT_TRUE (request) << "deck 3 waited for deck 1's back-off";
    EXPECT_EQ (*request, (Bytes { 3, 3 }));
}

// Odd entries under a track's name in the cache folder (a FIFO, which blocks whoever opens it for
// reading, and a folder): the feed goes on, the deck's waveform is asked for, and when it
// arrives it cannot be stored, so it is kept in memory (drawn from there, never asked for again)
// and the reason is said once. The entry is left as it is.
TEST_F (SocketThreadTest, AnOddEntryUnderATracksNameStopsNothing)
{
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File&)> make;
        std::function<bool (const juce::File&)> stillThere;
    };
    const Case cases[] = {
        { "FIFO",
          [] (const juce::File& f)
          { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; },
          [] (const juce::File& f)
          {
              struct stat st = {};
              return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISFIFO (st.st_mode);
          } },
        { "folder",
          [] (const juce::File& f) {
              return f.createDirectory().wasOk() && f.getChildFile ("theirs").replaceWithText ("x");
          },
          [] (const juce::File& f)
          { return f.isDirectory() && f.getChildFile ("theirs").loadFileAsString() == "x"; } },
    };

    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        UnstoredWaveforms::getInstance().clear();
        const std::string title = std::string ("Odd entry ") + c.what;
        const auto entry = getWaveformCacheFile (waveformIdForTitle (title));
        ASSERT_TRUE (getWaveformCacheFolder().createDirectory());
        ASSERT_TRUE (c.make (entry));

        if (round++ == 0)
            startAndAwaitHello();
        sender.drain();
        send (trackMeta (2, title));
        const auto request = sender.receiveRequest (15000);
        ASSERT_TRUE (request);
        EXPECT_EQ (*request, (Bytes { 3, 2 }));

        // The feed goes on while the entry is looked at.
        for (int i = 1; i <= 20; ++i)
            send (deckPosition (4, i / 20.0));
        EXPECT_TRUE (waitFor ([&] { return decks->read (3).normalizedPosition == 1.0; }, 5000));
        send (deckPosition (4, 0.0));

        const auto waveform = zvtest::readableWaveform().bytes;
        const std::string bytes (waveform.begin(), waveform.end());
        const auto id = entry.getFileName().toStdString();
        testing::internal::CaptureStderr();
        send (largeChunk (id, bytes.size(), 0, bytes));
        send (largeChunk (id, bytes.size(), 0, bytes)); // again: said once all the same
        EXPECT_TRUE (waitFor ([&] { return UnstoredWaveforms::getInstance().contains (id); }));
        juce::Thread::sleep (300);
        const auto said = testing::internal::GetCapturedStderr();
        EXPECT_EQ (juce::StringArray::fromLines (juce::String (said).trim()).size(), 1) << said;
        EXPECT_NE (said.find ("Cannot store the waveform " + id), std::string::npos) << said;
        EXPECT_NE (said.find ("kept in memory"), std::string::npos) << said;

        EXPECT_TRUE (c.stillThere (entry)) << "an entry we did not write was changed";
        sender.drain();
        EXPECT_FALSE (sender.receiveRequest (2500)) << "asked again for a waveform it holds";
        EXPECT_EQ (cachedCount.load(), 0);
        send (trackMeta (2, ""));
    }
    UnstoredWaveforms::getInstance().clear();
}

// Something that throws outside a datagram's own protection (here the reply sender, at the
// hello) ends the loop: the thread's top level catches it, counts it and writes it down, rather
// than the thread ending without a word.
TEST_F (SocketThreadTest, AnExceptionThatLeavesTheLoopIsCountedAndWrittenDown)
{
    LogCapture capture;
    thread->setReplySender ([] (juce::DatagramSocket&, const juce::String&, int, const juce::uint8*, int)
                            { throw std::runtime_error ("the reply could not be sent"); });
    start();
    EXPECT_TRUE (waitFor ([&] { return ! thread->isThreadRunning(); }));
    EXPECT_EQ (thread->threadFailures.load(), 1u);
    EXPECT_FALSE (thread->listening.load());
    const auto lines = capture.linesContaining ("feed: The receive thread stopped: the reply could not be sent");
    EXPECT_EQ (lines.size(), 1) << capture.lines().joinIntoString ("\n");
}
