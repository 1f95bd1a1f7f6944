// The OSC sender thread against a plain UDP socket on 127.0.0.1, with an injected clock and a
// resolver seam: no real name lookups, and no assertion on how long anything took. A lookup
// "that takes 3 s" is a gated resolver held while the injected clock runs through 3 s of ticks.

#include "OscSenderTestSupport.h"
#include "TestResolver.h"
#include "outputs/OscSender.h"
#include "outputs/TrackAnnouncement.h"

#include <gtest/gtest.h>

namespace juce
{
// Readable failure messages for the address lists.
void PrintTo (const StringArray& addresses, std::ostream* os)
{
    *os << "[" << addresses.joinIntoString (", ") << "]";
}
} // namespace juce

namespace
{
using namespace osctest;

/** A UDP socket on 127.0.0.1 that reports the OSC address of every datagram it receives. */
class AddressReceiver
{
public:
    AddressReceiver()
    {
        EXPECT_TRUE (socket.bindToPort (0, "127.0.0.1"));
        port = socket.getBoundPort();
    }

    /** Reads until `count` datagrams arrived (or 20 s passed), then for another 200 ms, so that
        anything extra shows up as well. */
    juce::StringArray receive (int count)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        while (received.size() < count && juce::Time::getMillisecondCounter() < deadline)
            readFor (100);
        readFor (200);
        return received;
    }

    /** What arrived, after reading for another 300 ms: for checks that nothing more came. */
    juce::StringArray settle()
    {
        readFor (300);
        return received;
    }

    int port = 0;

private:
    void readFor (int ms)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < until)
        {
            if (socket.waitUntilReady (true, 20) != 1)
                continue;
            char buffer[70000];
            const int n = socket.read (buffer, (int) sizeof (buffer), false);
            if (n > 0)
                received.add (juce::String::fromUTF8 (buffer, (int) strnlen (buffer, (size_t) n)));
        }
    }

    juce::DatagramSocket socket { false };
    juce::StringArray received;
};

juce::StringArray announcementAddresses (int deck)
{
    juce::StringArray addresses;
    for (auto* suffix : { "/title", "/artist", "/album", "/bpm", "/track" })
        addresses.add (trackAnnouncementAddress (deck, suffix));
    return addresses;
}

OscSender::Batch announcement (int deck)
{
    return makeTrackAnnouncement (deck, "Title " + juce::String (deck), "Artist", "Album", 120.0f);
}

OscSender::Batch beatMessages (int deck, int beat)
{
    return { juce::OSCMessage (juce::OSCAddressPattern ("/zorvane/deck/" + juce::String (deck)
                                                        + "/beat"),
                               (juce::int32) beat) };
}

juce::StringArray concat (std::initializer_list<juce::StringArray> parts)
{
    juce::StringArray all;
    for (const auto& p : parts)
        all.addArray (p);
    return all;
}


constexpr juce::uint32 tickMs = 14;

//==============================================================================
TEST (OscSender, ALookupThatTakesThreeSecondsHoldsUpNoTickAndTheAnnouncementsWaitForIt)
{
    TestClock clock;
    zvtest::TestResolver resolver;
    resolver.gate();
    AddressReceiver receiver;
    OscSender sender (resolver.seam(), clock.seam());

    ASSERT_TRUE (sender.configure (true, "venue-pc", receiver.port));
    ASSERT_TRUE (resolver.waitUntilInside (1));
    EXPECT_EQ (sender.getStatus().toText(), "Resolving venue-pc");

    // Three seconds of ticks while the lookup is under way: deck 1 loads at the start, deck 2
    // shortly before the lookup ends, and a beat message goes out with the first tick. Every
    // queue call returns while the lookup still runs.
    int ticks = 0;
    for (juce::uint32 t = 0; t < 3000; t += tickMs, ++ticks)
    {
        clock.set (t);
        if (ticks == 0 || ticks == 200)
        {
            const bool queued =
                sender.announce (ticks == 0 ? 1 : 2, announcement (ticks == 0 ? 1 : 2));
            EXPECT_TRUE (queued);
        }
        if (ticks == 0)
        {
            EXPECT_TRUE (sender.queue (beatMessages (1, 1), OscSender::Lane::live, 100));
        }
        sender.wake();
    }
    EXPECT_GT (ticks, 200);
    EXPECT_EQ (resolver.inside(), 1) << "the lookup ended before the ticks did";

    // The lookup ends at 2.99 s: both announcements go out, in order; the beat is long late.
    resolver.release();
    EXPECT_EQ (receiver.receive (10),
               concat ({ announcementAddresses (1), announcementAddresses (2) }));
    EXPECT_EQ (sender.getDroppedBatches(), 1);
    EXPECT_EQ (sender.getStatus().toText(), "Sending to 127.0.0.1:" + juce::String (receiver.port));
    EXPECT_EQ (resolver.hostsAsked(), juce::StringArray ("venue-pc"));
}

TEST (OscSender, TheSameDestinationAgainKeepsTheLookupTheAddressAndTheQueue)
{
    // What every applied setting does: the destination is handed over again, unchanged.
    TestClock clock;
    zvtest::TestResolver resolver;
    resolver.gate();
    AddressReceiver receiver, other;
    OscSender sender (resolver.seam(), clock.seam());

    ASSERT_TRUE (sender.configure (true, "venue-pc", receiver.port));
    ASSERT_TRUE (resolver.waitUntilInside (1));
    ASSERT_TRUE (sender.announce (1, announcement (1)));
    clock.set (2500);
    ASSERT_TRUE (sender.configure (true, "venue-pc", receiver.port));
    ASSERT_TRUE (sender.announce (2, announcement (2)));
    clock.set (3000);
    resolver.release();
    EXPECT_EQ (receiver.receive (10),
               concat ({ announcementAddresses (1), announcementAddresses (2) }));

    ASSERT_TRUE (sender.configure (true, "venue-pc", receiver.port));
    EXPECT_EQ (sender.getStatus().toText(), "Sending to 127.0.0.1:" + juce::String (receiver.port));
    ASSERT_TRUE (sender.announce (3, announcement (3)));
    EXPECT_EQ (receiver.receive (15).size(), 15);
    EXPECT_EQ (sender.getLookupsStarted(), 1);
    EXPECT_EQ (resolver.hostsAsked(), juce::StringArray ("venue-pc"));

    // Each of the three values is a new destination, and looked up again.
    ASSERT_TRUE (sender.configure (true, "venue-pc", other.port));
    ASSERT_TRUE (eventually ([&] { return sender.getLookupsStarted() == 2; }));
    ASSERT_TRUE (sender.configure (true, "venue-pc2", other.port));
    ASSERT_TRUE (eventually ([&] { return sender.getLookupsStarted() == 3; }));
    EXPECT_FALSE (sender.configure (false, "venue-pc2", other.port));
    ASSERT_TRUE (sender.configure (true, "venue-pc2", other.port));
    ASSERT_TRUE (eventually ([&] { return sender.getLookupsStarted() == 4; }));
}

TEST (OscSender, ANewerAnnouncementOfADeckReplacesTheOneThatWaits)
{
    TestClock clock;
    zvtest::TestResolver resolver;
    resolver.gate();
    AddressReceiver receiver;
    OscSender sender (resolver.seam(), clock.seam());
    ASSERT_TRUE (sender.configure (true, "venue-pc", receiver.port));
    ASSERT_TRUE (resolver.waitUntilInside (1));

    // Deck 1 loads twice and deck 2 once while the destination is looked up.
    ASSERT_TRUE (sender.announce (1, announcement (1)));
    ASSERT_TRUE (sender.announce (2, announcement (2)));
    auto newer = makeTrackAnnouncement (1, "Second track", "Artist", "Album", 124.0f);
    ASSERT_TRUE (sender.announce (1, newer));

    resolver.release();
    EXPECT_EQ (receiver.receive (10),
               concat ({ announcementAddresses (2), announcementAddresses (1) }));
    EXPECT_EQ (receiver.settle().size(), 10);
    EXPECT_EQ (sender.getDroppedBatches(), 1);
}

TEST (OscSender, AnIPv6DestinationIsRefusedWithAReasonAndNeverLookedUp)
{
    TestClock clock;
    zvtest::TestResolver resolver;
    OscSender sender (resolver.seam(), clock.seam());

    for (const auto* host : { "::1", "[::1]", "fe80::1%lo", "2001:db8::5" })
    {
        EXPECT_FALSE (sender.configure (true, host, 8000)) << host;
        EXPECT_FALSE (sender.announce (1, announcement (1))) << host;
        EXPECT_EQ (sender.getStatus().toText(),
                   juce::String ("Cannot send to ") + host
                       + ": IPv6 addresses are not supported; use an IPv4 address or a host name");
    }
    juce::Thread::sleep (200);
    EXPECT_TRUE (resolver.hostsAsked().isEmpty());

    // Host names and IPv4 addresses are looked up as before.
    for (const auto* host : { "127.0.0.1", "booth-mac.local", "cafe" })
        EXPECT_TRUE (sender.configure (true, host, 8000)) << host;
}

TEST (OscSender, BatchesStayWholeAndInOrderAndAnnouncementsGoBeforeLiveMessages)
{
    TestClock clock;
    zvtest::TestResolver resolver;
    resolver.gate();
    AddressReceiver receiver;
    OscSender sender (resolver.seam(), clock.seam());
    ASSERT_TRUE (sender.configure (true, "127.0.0.1", receiver.port));
    ASSERT_TRUE (resolver.waitUntilInside (1));

    // Queued from two threads while nothing can be sent yet: announcements of decks 3, 1, 4, 2
    // in that order, beat messages before, between and after them.
    ASSERT_TRUE (sender.queue (beatMessages (1, 1), OscSender::Lane::live, 1000));
    std::thread other (
        [&]
        {
            for (int deck : { 3, 1 })
                sender.queue (announcement (deck));
        });
    other.join();
    ASSERT_TRUE (sender.queue (beatMessages (1, 2), OscSender::Lane::live, 1000));
    for (int deck : { 4, 2 })
        ASSERT_TRUE (sender.queue (announcement (deck)));
    ASSERT_TRUE (sender.queue (beatMessages (2, 3), OscSender::Lane::live, 1000));

    resolver.release();
    const auto beat = [] (int deck) { return "/zorvane/deck/" + juce::String (deck) + "/beat"; };
    EXPECT_EQ (receiver.receive (23),
               concat ({ announcementAddresses (3), announcementAddresses (1),
                         announcementAddresses (4), announcementAddresses (2),
                         juce::StringArray { beat (1), beat (1), beat (2) } }));
    EXPECT_EQ (sender.getDroppedBatches(), 0);
}

TEST (OscSender, AFullQueueGivesWayOldestFirst)
{
    TestClock clock;
    zvtest::TestResolver resolver;
    resolver.gate();
    AddressReceiver receiver;
    OscSender sender (resolver.seam(), clock.seam());
    ASSERT_TRUE (sender.configure (true, "127.0.0.1", receiver.port));
    ASSERT_TRUE (resolver.waitUntilInside (1));

    const int extra = 3;
    for (int i = 0; i < (int) OscSender::maxQueuedBatches + extra; ++i)
        ASSERT_TRUE (sender.queue (beatMessages (1 + i % 4, i), OscSender::Lane::live, 1000));
    EXPECT_EQ (sender.getDroppedBatches(), extra);

    resolver.release();
    const auto got = receiver.receive ((int) OscSender::maxQueuedBatches);
    ASSERT_EQ (got.size(), (int) OscSender::maxQueuedBatches);
    EXPECT_EQ (got[0], "/zorvane/deck/" + juce::String (1 + extra % 4) + "/beat");
}

TEST (OscSender, AHostThatCannotBeResolvedIsRetriedInTheBackground)
{
    TestClock clock;
    zvtest::TestResolver resolver;
    resolver.answer ({ "", "", "127.0.0.1" });
    AddressReceiver receiver;
    OscSender sender (resolver.seam(), clock.seam());
    ASSERT_TRUE (sender.configure (true, "booth-mac.local", receiver.port));

    ASSERT_TRUE (
        eventually ([&] { return sender.getStatus().state == OscSender::State::unresolved; }));
    EXPECT_EQ (sender.getStatus().toText(), "Cannot resolve booth-mac.local");
    ASSERT_TRUE (sender.queue (announcement (1)));

    // Not before the retry interval has passed on the injected clock.
    clock.set (OscSender::retryIntervalMs - 1);
    sender.wake();
    juce::Thread::sleep (300);
    EXPECT_EQ (resolver.hostsAsked().size(), 1);

    // The second try fails too; the third, one interval later, succeeds. Deck 1's announcement
    // has waited for it all along, and goes out before deck 2's.
    clock.set (OscSender::retryIntervalMs);
    sender.wake();
    ASSERT_TRUE (eventually ([&] { return resolver.hostsAsked().size() == 2; }));
    ASSERT_TRUE (
        eventually ([&] { return sender.getStatus().state == OscSender::State::unresolved; }));
    clock.set (2 * OscSender::retryIntervalMs + 100);
    ASSERT_TRUE (sender.queue (announcement (2)));
    ASSERT_TRUE (
        eventually ([&] { return sender.getStatus().state == OscSender::State::sending; }));

    EXPECT_EQ (receiver.receive (10),
               concat ({ announcementAddresses (1), announcementAddresses (2) }));
    EXPECT_EQ (sender.getDroppedBatches(), 0);
    EXPECT_EQ (resolver.hostsAsked(),
               juce::StringArray ({ "booth-mac.local", "booth-mac.local", "booth-mac.local" }));
}

TEST (OscSender, OneLookupPerConfigurationAndNothingQueuedSurvivesAChange)
{
    TestClock clock;
    zvtest::TestResolver resolver;
    AddressReceiver first, second;
    OscSender sender (resolver.seam(), clock.seam());

    ASSERT_TRUE (sender.configure (true, "first", first.port));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (sender.queue (announcement (1 + i)));
    EXPECT_EQ (first.receive (20).size(), 20);
    EXPECT_EQ (sender.getLookupsStarted(), 1);

    // While the new destination's lookup is held, a batch for the old one is queued and the
    // destination changes again: only what was queued after the last change arrives.
    resolver.gate();
    ASSERT_TRUE (sender.configure (true, "second", first.port));
    ASSERT_TRUE (resolver.waitUntilInside (1));
    ASSERT_TRUE (sender.queue (announcement (1)));
    ASSERT_TRUE (sender.configure (true, "second", second.port));
    ASSERT_TRUE (sender.queue (announcement (3)));
    resolver.release();
    EXPECT_EQ (second.receive (5), announcementAddresses (3));
    EXPECT_EQ (first.settle().size(), 20);
    EXPECT_EQ (sender.getLookupsStarted(), 3);

    // Off: nothing is queued, the status is empty.
    EXPECT_FALSE (sender.configure (false, "second", second.port));
    EXPECT_FALSE (sender.queue (announcement (2)));
    EXPECT_EQ (sender.getStatus().toText(), "");
}

TEST (OscSender, AFailedSendIsCountedTheRestGoesOutAndTheFailedMessageIsSentAgainUntilReplaced)
{
    TestClock clock;
    zvtest::TestResolver resolver;
    AddressReceiver receiver;
    OscSender sender (resolver.seam(), clock.seam());
    ASSERT_TRUE (sender.configure (true, "127.0.0.1", receiver.port));

    // A message larger than any UDP datagram cannot be sent.
    juce::MemoryBlock tooLarge (70000, true);
    OscSender::Batch batch { juce::OSCMessage (juce::OSCAddressPattern ("/too/large"),
                                               juce::OSCArgument (tooLarge)) };
    for (auto& m : announcement (2))
        batch.push_back (m);
    ASSERT_TRUE (sender.announce (2, batch));

    EXPECT_EQ (receiver.receive (5), announcementAddresses (2));
    EXPECT_EQ (sender.getFailedSends(), 1);
    EXPECT_EQ (sender.getSentMessages(), 6);

    // Not before the retry interval; then the message that failed, and only that one.
    sender.wake();
    juce::Thread::sleep (200);
    EXPECT_EQ (sender.getSentMessages(), 6);
    clock.set (OscSender::retryIntervalMs);
    sender.wake();
    ASSERT_TRUE (eventually ([&] { return sender.getFailedSends() == 2; }));
    EXPECT_EQ (sender.getSentMessages(), 7);

    // A new announcement of the deck replaces what was still to be sent again.
    ASSERT_TRUE (sender.announce (2, announcement (2)));
    EXPECT_EQ (receiver.receive (10).size(), 10);
    clock.set (3 * OscSender::retryIntervalMs);
    sender.wake();
    EXPECT_EQ (receiver.settle().size(), 10);
    EXPECT_EQ (sender.getFailedSends(), 2);
    EXPECT_EQ (sender.getSentMessages(), 12);
}

TEST (OscSender, DestroyingTheSenderDoesNotWaitForAHangingLookup)
{
    TestClock clock;
    zvtest::TestResolver resolver;
    resolver.gate();
    {
        OscSender sender (resolver.seam(), clock.seam());
        ASSERT_TRUE (sender.configure (true, "hangs", 9));
        ASSERT_TRUE (resolver.waitUntilInside (1));
    }
    // The lookup is still held here: the destructor returned without it.
    EXPECT_EQ (resolver.inside(), 1);
    resolver.release();
    EXPECT_TRUE (resolver.waitUntilInside (0));
}

TEST (OscSender, StatusTexts)
{
    using S = OscSender::State;
    const struct
    {
        OscSender::Status status;
        const char* text;
    } cases[] = {
        { { S::sending, "venue", "10.0.0.5", 8000, {} }, "Sending to 10.0.0.5:8000" },
        { { S::unresolved, "venue-pc", {}, 8000, {} }, "Cannot resolve venue-pc" },
        { { S::unresolved, "venue-pc", {}, 8000, "cannot start a lookup (busy)" },
          "Cannot resolve venue-pc: cannot start a lookup (busy)" },
        { { S::resolving, "venue-pc", {}, 8000, {} }, "Resolving venue-pc" },
        { { S::refused, "::1", {}, 8000, "no IPv6" }, "Cannot send to ::1: no IPv6" },
        { { S::off, "venue-pc", {}, 8000, {} }, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.status.toText(), c.text);
}
} // namespace
