// The outputs layer's platform files, run against whichever platform's files were built: the
// feed's arrival clock is Link's own clock, and the name resolver behind the OSC sender's seam
// answers addresses written as text without asking a name server.
#include "feed/MonotonicClock.h"
#include "outputs/HostResolver.h"
#include "outputs/LinkSession.h"

#include <gtest/gtest.h>

// Arrival stamps go into Link's timeline unconverted: a Link reading taken between two stamps
// lies between them (a different clock, or a different rounding of the same counter, is off by
// far more than the microsecond the readings are apart, or out of order).
TEST (ArrivalClock, IsLinksOwnClock)
{
    for (int i = 0; i < 1000; ++i)
    {
        const auto before = feed::monotonicMicros();
        const auto link = LinkSession::nowMicros();
        const auto after = feed::monotonicMicros();
        ASSERT_LE (before, link) << "reading " << i;
        ASSERT_LE (link, after) << "reading " << i;
        ASSERT_GT (before, 0);
    }
}

// Only addresses written as text here: the system resolver answers them itself, so no name
// server is asked (tests make no real lookups; names go through the replaceable seam).
TEST (HostResolverSeam, AddressesWrittenAsTextResolveToThemselves)
{
    EXPECT_EQ (resolveHostIPv4 ("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ (resolveHostIPv4 ("192.168.20.7"), "192.168.20.7");
    EXPECT_EQ (resolveHostIPv4 (""), "");

    struct Case
    {
        const char* host;
        bool ipv6;
    };
    const Case cases[] = {
        { "::1", true },           { "[::1]", true },        { "fe80::1%eth0", true },
        { " fe80::1 ", true },     { "127.0.0.1", false },   { "localhost", false },
        { "", false },             { "[]", false },          { "1:2", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isIPv6Address (c.host), c.ipv6) << c.host;
}
