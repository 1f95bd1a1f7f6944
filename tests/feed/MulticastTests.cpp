// The receiver with "listen multicast" on, in a network namespace of its own (only loopback,
// multicast on, the group routed to loopback so that it is also the default interface): what
// is sent to 239.0.0.1 out of 127.0.0.1 reaches the records, and so does unicast. Replies go
// through the counting seam and are not sent, so nothing is broadcast.
#include "PrivateNetwork.h"
#include "feed/SocketThread.h"

#include "TestEnvironment.h"
#include "tests/support/FeedDatagrams.h"
#include "tests/support/FreeUdpPort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
std::vector<uint8_t> deckState (int deck, double bpm)
{
    return zvtest::datagram (1,
                             [&] (zvtest::Packer& p)
                             {
                                 p.pack_map (2);
                                 p.pack (std::string ("Deck"));
                                 p.pack (deck);
                                 p.pack (std::string ("BPM"));
                                 p.pack_double (bpm);
                             });
}

/** A plain socket whose group datagrams leave through the interface that has `interface`
    (loopback by default) and loop back to this machine. */
class GroupSender
{
public:
    explicit GroupSender (const char* interface = "127.0.0.1")
    {
        handle = ::socket (AF_INET, SOCK_DGRAM, 0);
        in_addr loopback {};
        ::inet_pton (AF_INET, interface, &loopback);
        ::setsockopt (handle, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof (loopback));
        const unsigned char loop = 1;
        ::setsockopt (handle, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof (loop));
    }
    ~GroupSender() { ::close (handle); }

    void send (const char* address, int port, const std::vector<uint8_t>& bytes)
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons ((uint16_t) port);
        ::inet_pton (AF_INET, address, &to.sin_addr);
        ::sendto (handle, bytes.data(), bytes.size(), 0, (const sockaddr*) &to, sizeof (to));
    }

private:
    int handle = -1;
};

/** A receiver with multicast on whose replies go through the counting seam. */
std::unique_ptr<SocketThread> groupReceiver (DeckRecordsPtr decks, const char* listenAddress,
                                             int port)
{
    Settings settings;
    settings.ipAddress = listenAddress;
    settings.listenMulticast = true;
    settings.port = (juce::uint16) port;
    auto thread = std::make_unique<SocketThread> (decks, std::make_shared<MetaRecords>(), settings);
    thread->setReplySender ([] (juce::DatagramSocket&, const juce::String&, int,
                                const juce::uint8*, int) {});
    return thread;
}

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

/** Sends `datagram` to the group until `arrived` says so, or gives up after 10 s. */
bool sendUntil (GroupSender& sender, int port, const std::vector<uint8_t>& datagram,
                const std::function<bool()>& arrived)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000u;
    while (juce::Time::getMillisecondCounter() < end)
    {
        sender.send ("239.0.0.1", port, datagram);
        juce::Thread::sleep (20);
        if (arrived())
            return true;
    }
    return false;
}

int shell (const std::string& command)
{
    return std::system (command.c_str());
}
} // namespace

TEST (Multicast, GroupAndUnicastDatagramsReachTheRecords)
{
    zvtest::clearTemporaryHome();
    struct Case
    {
        const char* listenAddress;
        bool listenMulticast;
        const char* sendTo;
        bool arrives;
    };
    const Case cases[] = {
        { "127.0.0.1", true, "239.0.0.1", true },  // joined on the listen address's interface
        { "", true, "239.0.0.1", true },           // joined on the default interface
        { "127.0.0.1", true, "127.0.0.1", true },  // unicast still arrives
        { "127.0.0.1", false, "239.0.0.1", false } // without the setting the group is not heard
    };

    GroupSender sender;
    double bpm = 100.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("listen \"") + c.listenAddress + "\", multicast "
                      + (c.listenMulticast ? "on" : "off") + ", sent to " + c.sendTo);
        auto decks = std::make_shared<DeckRecords>();
        Settings settings;
        settings.ipAddress = c.listenAddress;
        settings.listenMulticast = c.listenMulticast;
        settings.port = (juce::uint16) zvtest::freeUdpPort();
        SocketThread thread (decks, std::make_shared<MetaRecords>(), settings);
        std::atomic<int> replies { 0 };
        thread.setReplySender ([&] (juce::DatagramSocket&, const juce::String&, int,
                                    const juce::uint8*, int) { ++replies; });
        thread.startThread();

        bpm += 1.0;
        const auto datagram = deckState (2, bpm);
        bool arrived = false;
        // The socket may still be opening: send until the record shows the value or time is up.
        const auto end = juce::Time::getMillisecondCounter() + (c.arrives ? 10000u : 1500u);
        while (! arrived && juce::Time::getMillisecondCounter() < end)
        {
            sender.send (c.sendTo, settings.port, datagram);
            juce::Thread::sleep (20);
            arrived = decks->read (1).bpm == bpm;
        }
        EXPECT_EQ (arrived, c.arrives);
        EXPECT_GE (replies.load(), 1); // the hello, through the seam

        thread.signalThreadShouldExit();
        EXPECT_TRUE (thread.waitForThreadToExit (2000));
    }
}

// A laptop started before the booth's network: the chosen interface has no address yet, so the
// join fails; it is tried again every second, said why, and succeeds once the interface is up
// (a veth pair here, the booth side of which gets its address late).
TEST (Multicast, AFailedJoinIsRetriedUntilTheInterfaceIsUp)
{
    zvtest::clearTemporaryHome();
    ASSERT_TRUE (zvtest::inPrivateNetworkNamespace())
        << "this test makes interfaces and addresses: run it only in a network namespace of its own";
    shell ("ip link del zvbooth 2>/dev/null");
    ASSERT_EQ (shell ("ip link add zvbooth type veth peer name zvswitch"), 0)
        << "veth interfaces cannot be made here";

    auto decks = std::make_shared<DeckRecords>();
    const int port = zvtest::freeUdpPort();
    auto thread = groupReceiver (decks, "10.77.0.1", port);
    thread->startThread();

    // Bound (every address) but not in the group: tried about once a second, with the reason.
    EXPECT_TRUE (waitFor ([&] { return thread->joinFailures.load() >= 3; }, 20000));
    EXPECT_TRUE (thread->joinFailing.load());
    EXPECT_TRUE (thread->listening.load());
    EXPECT_EQ (thread->lastJoinError(), "no interface with this address is up");

    ASSERT_EQ (shell ("ip addr add 10.77.0.1/24 dev zvbooth && ip link set zvswitch up"
                      " && ip link set zvbooth up"),
               0);
    EXPECT_TRUE (waitFor ([&] { return ! thread->joinFailing.load(); }, 5000));
    const auto failures = thread->joinFailures.load();

    GroupSender sender ("10.77.0.1");
    EXPECT_TRUE (sendUntil (sender, port, deckState (3, 127.0),
                            [&] { return decks->read (2).bpm == 127.0; }));
    EXPECT_EQ (thread->joinFailures.load(), failures); // joined once: no more attempts

    thread->signalThreadShouldExit();
    EXPECT_TRUE (thread->waitForThreadToExit (2000));
    EXPECT_FALSE (thread->joinFailing.load());
    shell ("ip link del zvbooth");
}

// Sharing the port is normal for a group: two programs listening to it (two receivers on one
// port) each receive every datagram sent to it.
TEST (Multicast, EveryReceiverOnASharedPortHearsEveryDatagram)
{
    zvtest::clearTemporaryHome();
    const int port = zvtest::freeUdpPort();
    auto firstDecks = std::make_shared<DeckRecords>();
    auto secondDecks = std::make_shared<DeckRecords>();
    auto first = groupReceiver (firstDecks, "127.0.0.1", port);
    auto second = groupReceiver (secondDecks, "127.0.0.1", port);
    first->startThread();
    second->startThread();

    GroupSender sender;
    ASSERT_TRUE (sendUntil (sender, port, deckState (1, 90.0),
                            [&] {
                                return firstDecks->read (0).bpm == 90.0
                                       && secondDecks->read (0).bpm == 90.0;
                            }));
    EXPECT_EQ (first->bindFailures.load(), 0u);
    EXPECT_EQ (second->bindFailures.load(), 0u);

    const auto firstBefore = first->datagramsHandled.load();
    const auto secondBefore = second->datagramsHandled.load();
    constexpr int count = 40;
    for (int i = 1; i <= count; ++i)
    {
        sender.send ("239.0.0.1", port, deckState (1, 90.0 + i));
        juce::Thread::sleep (2);
    }
    EXPECT_TRUE (waitFor (
        [&]
        {
            return first->datagramsHandled.load() >= firstBefore + count
                   && second->datagramsHandled.load() >= secondBefore + count;
        }));
    EXPECT_EQ (first->datagramsHandled.load() - firstBefore, (juce::uint64) count);
    EXPECT_EQ (second->datagramsHandled.load() - secondBefore, (juce::uint64) count);
    EXPECT_EQ (firstDecks->read (0).bpm, 90.0 + count);
    EXPECT_EQ (secondDecks->read (0).bpm, 90.0 + count);

    for (auto* thread : { first.get(), second.get() })
    {
        thread->signalThreadShouldExit();
        EXPECT_TRUE (thread->waitForThreadToExit (2000));
    }
}
