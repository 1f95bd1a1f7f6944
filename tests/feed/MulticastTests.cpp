// The receiver with "listen multicast" on, in a network namespace of its own (only loopback,
// multicast on, the group routed to loopback so that it is also the default interface): what
// is sent to 239.0.0.1 out of 127.0.0.1 reaches the records, and so does unicast. Replies go
// through the counting seam and are not sent, so nothing is broadcast.
#include "feed/SocketThread.h"

#include "TestEnvironment.h"
#include "tests/support/FeedDatagrams.h"
#include "tests/support/FreeUdpPort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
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

/** A plain socket whose group datagrams leave through loopback (and loop back to this machine). */
class GroupSender
{
public:
    GroupSender()
    {
        handle = ::socket (AF_INET, SOCK_DGRAM, 0);
        in_addr loopback {};
        ::inet_pton (AF_INET, "127.0.0.1", &loopback);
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
