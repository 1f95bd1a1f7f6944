// The feed-health rules without a receiver or a window: the header line from counters and a
// clock, and the per-deck "no signal" rule.

#include "main/FeedHealth.h"

#include <gtest/gtest.h>

using feedhealth::FeedStatusLine;
using feedhealth::ReceiverCounters;

namespace
{
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");

struct Step
{
    juce::uint32 atMs;
    juce::uint64 datagrams;
    juce::uint32 bindFailures;
    bool listening;
    int liveDecks;
    const char* expected; // with " | " standing for the middle dot
    bool trouble;
    bool changed;
    bool joinFailing = false;
};

Settings listenOn (const char* address, int port, bool multicast = false)
{
    Settings settings;
    settings.ipAddress = address;
    settings.port = (juce::uint16) port;
    settings.listenMulticast = multicast;
    return settings;
}

void run (const std::vector<Step>& steps, juce::uint32 startMs = 1000,
          const Settings& settings = listenOn ("127.0.0.1", 3650))
{
    FeedStatusLine line;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << "at " << s.atMs << " ms");
        const auto now = startMs + s.atMs;
        ReceiverCounters counters { s.datagrams, s.bindFailures, s.listening,
                                    "in use by another program", s.joinFailing,
                                    "no interface with this address is up" };
        EXPECT_TRUE (line.isDue (now));
        EXPECT_EQ (line.update (now, counters, feed::listenPlanFor (settings), s.liveDecks),
                   s.changed);
        EXPECT_EQ (line.getText(), juce::String (s.expected).replace (" | ", dot));
        EXPECT_EQ (line.isTrouble(), s.trouble);
    }
}
} // namespace

TEST (FeedStatusLine, CalmWhileDatagramsArriveWithTheRateOfTheLastSecond)
{
    run ({
        { 0, 0, 0, true, 0, "Listening on 127.0.0.1:3650 | 0 decks | 0 msg/s", false, true },
        { 250, 30, 0, true, 1, "Listening on 127.0.0.1:3650 | 1 deck | 0 msg/s", false, true },
        { 500, 60, 0, true, 4, "Listening on 127.0.0.1:3650 | 4 decks | 0 msg/s", false, true },
        { 1000, 120, 0, true, 4, "Listening on 127.0.0.1:3650 | 4 decks | 120 msg/s", false, true },
        { 1250, 150, 0, true, 4, "Listening on 127.0.0.1:3650 | 4 decks | 120 msg/s", false,
          false }, // same text: nothing to repaint
        { 2000, 240, 0, true, 4, "Listening on 127.0.0.1:3650 | 4 decks | 120 msg/s", false,
          false },
        { 3000, 300, 0, true, 2, "Listening on 127.0.0.1:3650 | 2 decks | 60 msg/s", false, true },
    });
}

TEST (FeedStatusLine, NoFeedAfterThreeSecondsWithoutAnyDatagram)
{
    run ({
        { 0, 10, 0, true, 1, "Listening on 127.0.0.1:3650 | 1 deck | 0 msg/s", false, true },
        { 2750, 10, 0, true, 1, "Listening on 127.0.0.1:3650 | 1 deck | 0 msg/s", false, false },
        { 3000, 10, 0, true, 0, "No feed on 127.0.0.1:3650 for 3 s", true, true },
        { 3750, 10, 0, true, 0, "No feed on 127.0.0.1:3650 for 3 s", true, false },
        { 4000, 10, 0, true, 0, "No feed on 127.0.0.1:3650 for 4 s", true, true },
        { 65000, 10, 0, true, 0, "No feed on 127.0.0.1:3650 for 65 s", true, true },
        // One datagram brings the calm line back at once.
        { 65250, 11, 0, true, 1, "Listening on 127.0.0.1:3650 | 1 deck | 0 msg/s", false, true },
    });
}

TEST (FeedStatusLine, NothingEverReceivedCountsFromTheStart)
{
    run ({
        { 0, 0, 0, true, 0, "Listening on 127.0.0.1:3650 | 0 decks | 0 msg/s", false, true },
        { 3250, 0, 0, true, 0, "No feed on 127.0.0.1:3650 for 3 s", true, true },
    });
}

TEST (FeedStatusLine, CannotListenFromTheFirstFailureWithTheReason)
{
    // The bind failed before the first update: the line never says "Listening" meanwhile.
    run ({
        { 0, 0, 1, false, 0, "Cannot listen on 127.0.0.1:3650: in use by another program", true,
          true },
        { 250, 0, 2, false, 0, "Cannot listen on 127.0.0.1:3650: in use by another program", true,
          false },
        { 3500, 0, 5, false, 0, "Cannot listen on 127.0.0.1:3650: in use by another program", true,
          false }, // binding trouble outranks the silence
        { 3750, 0, 5, true, 0, "No feed on 127.0.0.1:3650 for 3 s", true, true },
        { 4000, 1, 5, true, 1, "Listening on 127.0.0.1:3650 | 1 deck | 0 msg/s", false, true },
        // A later restart that has not bound yet is no failure of its own.
        { 4250, 1, 5, false, 1, "Opening 127.0.0.1:3650", false, true },
        { 4500, 1, 6, false, 0, "Cannot listen on 127.0.0.1:3650: in use by another program", true,
          true },
    });
}

TEST (FeedStatusLine, NothingBoundYetIsNeverListening)
{
    run ({
        { 0, 0, 0, false, 0, "Opening 127.0.0.1:3650", false, true },
        { 250, 0, 0, true, 0, "Listening on 127.0.0.1:3650 | 0 decks | 0 msg/s", false, true },
    });
}

TEST (FeedStatusLine, EmptyAddressMeansEveryAddressAndTheClockMayWrap)
{
    // Starts 1 s before the millisecond counter wraps.
    run (
        {
            { 0, 0, 0, true, 0, "Listening on 0.0.0.0:4000 | 0 decks | 0 msg/s", false, true },
            { 1000, 50, 0, true, 1, "Listening on 0.0.0.0:4000 | 1 deck | 50 msg/s", false, true },
            { 4500, 50, 0, true, 0, "No feed on 0.0.0.0:4000 for 3 s", true, true },
        },
        0xffffffffu - 999, listenOn ("", 4000));
}

// With multicast on the socket is bound to every address: the line names that, and the group
// with the interface it is joined on; a join that fails outranks the silence it causes.
TEST (FeedStatusLine, MulticastNamesWhatIsBoundAndTheGroup)
{
    run (
        {
            { 0, 0, 0, true, 0, "Cannot join 239.0.0.1 on 192.168.1.20: no interface with this "
                                "address is up", true, true, true },
            { 3250, 0, 0, true, 0, "Cannot join 239.0.0.1 on 192.168.1.20: no interface with this "
                                   "address is up", true, false, true },
            { 3500, 0, 0, true, 0, "No feed on 0.0.0.0:3650 for 3 s | group 239.0.0.1 on "
                                   "192.168.1.20", true, true },
            { 3750, 40, 0, true, 2, "Listening on 0.0.0.0:3650 | group 239.0.0.1 on 192.168.1.20 "
                                    "| 2 decks | 0 msg/s", false, true },
        },
        1000, listenOn ("192.168.1.20", 3650, true));

    run (
        {
            { 0, 0, 0, true, 0, "Listening on 0.0.0.0:3650 | group 239.0.0.1 on the default "
                                "interface | 0 decks | 0 msg/s", false, true },
            { 250, 0, 3, false, 0, "Cannot listen on 0.0.0.0:3650: in use by another program",
              true, true },
        },
        1000, listenOn ("", 3650, true));
}

// A port (or address) change restarts the silence count: the new port has not been silent for
// the seconds the old one was.
TEST (FeedStatusLine, SilenceCountsFromTheChangeOfPort)
{
    FeedStatusLine line;
    const auto at = [&] (juce::uint32 ms, juce::uint64 datagrams, bool listening,
                         const Settings& where)
    {
        line.update (1000 + ms, { datagrams, 0, listening, {}, false, {} },
                     feed::listenPlanFor (where), 0);
        return line.getText();
    };
    const auto old = listenOn ("127.0.0.1", 3650), changed = listenOn ("127.0.0.1", 65535);
    EXPECT_EQ (at (0, 10, true, old), "Listening on 127.0.0.1:3650" + dot + "0 decks" + dot + "0 msg/s");
    EXPECT_EQ (at (10000, 10, true, old), "No feed on 127.0.0.1:3650 for 10 s");
    EXPECT_EQ (at (10250, 10, false, changed), "Opening 127.0.0.1:65535");
    EXPECT_EQ (at (10500, 10, true, changed), "Listening on 127.0.0.1:65535" + dot + "0 decks" + dot + "0 msg/s");
    EXPECT_FALSE (line.isTrouble());
    EXPECT_EQ (at (13250, 10, true, changed), "No feed on 127.0.0.1:65535 for 3 s");
    EXPECT_EQ (at (14250, 10, true, changed), "No feed on 127.0.0.1:65535 for 4 s");

    // The same for multicast switched on at the same port.
    EXPECT_EQ (at (14500, 10, true, listenOn ("", 65535, true)).upToFirstOccurrenceOf (dot, false, false),
               "Listening on 0.0.0.0:65535");
}

TEST (FeedStatusLine, UpdatesAtMostFourTimesASecond)
{
    FeedStatusLine line;
    EXPECT_TRUE (line.isDue (5000));
    line.update (5000, {}, feed::listenPlanFor (listenOn ("127.0.0.1", 3650)), 0);
    for (const juce::uint32 t : { 5000u, 5014u, 5100u, 5249u })
        EXPECT_FALSE (line.isDue (t)) << t;
    EXPECT_TRUE (line.isDue (5250));
}

TEST (FeedHealth, DeckSignalRule)
{
    struct Case
    {
        int64_t microsSinceLast;
        bool noSignal, live;
    };
    const Case cases[] = {
        { -1, false, false },                               // never received: plain, unmarked
        { 0, false, true },       { 1000000, false, true }, // a paused deck sends about once a second
        { 2999999, false, true }, { 3000000, true, false }, { 60000000, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.microsSinceLast);
        EXPECT_EQ (feedhealth::deckHasNoSignal (c.microsSinceLast), c.noSignal);
        EXPECT_EQ (feedhealth::deckIsLive (c.microsSinceLast), c.live);
    }
}

// The tick's side: marks change only when a deck crosses the 3 s line, in either direction.
TEST (FeedWatch, MarksDecksThatFellSilentAndClearsThemOnTheNextDatagram)
{
    feedhealth::FeedWatch watch;
    const int64_t never = -1, second = 1000000;
    auto marks = [&] (std::array<int64_t, 4> since)
    {
        const auto changes = watch.updateDecks (since);
        std::string out;
        for (const auto& c : changes)
            out += c.has_value() ? (*c ? "M" : "u") : "-"; // marked, unmarked, no change
        return out;
    };

    EXPECT_EQ (marks ({ 0, 0, never, never }), "----");
    EXPECT_EQ (watch.liveDecks(), 2);
    EXPECT_EQ (marks ({ 0, 3 * second - 1, never, never }), "----");
    EXPECT_EQ (marks ({ 0, 3 * second, never, never }), "-M--"); // decks never heard: unmarked
    EXPECT_EQ (watch.liveDecks(), 1);
    EXPECT_EQ (marks ({ 10 * second, 10 * second, never, never }), "M---"); // reported once
    EXPECT_TRUE (watch.hasNoSignal (0));
    EXPECT_TRUE (watch.hasNoSignal (1));
    EXPECT_EQ (watch.liveDecks(), 0);
    EXPECT_EQ (marks ({ 10 * second, 500, never, never }), "-u--"); // back: unmarked at once
    EXPECT_EQ (watch.liveDecks(), 1);
    EXPECT_EQ (marks ({ never, 600, never, 0 }), "u---"); // a new track starts over as unheard
    EXPECT_EQ (watch.liveDecks(), 2);
    EXPECT_FALSE (watch.hasNoSignal (2));
}
