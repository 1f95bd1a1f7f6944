// Reply timing driven by a fake clock, and the request decision against real cache files.
#include "feed/FeedTiming.h"
#include "feed/SocketThread.h"
#include "feed/WaveformId.h"
#include "waveform/WaveformCacheFile.h"

#include "../waveform/CacheFileWriter.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

// arm succeeds only when at least 5000 ms have passed since the last successful arm; refused calls
// do not move that reference, so 128456 passes even though 128455 was refused one millisecond
// earlier.
TEST (FeedTiming, HelloIsArmedAtMostEveryFiveSeconds)
{
    feed::HelloTimer hello;
    EXPECT_TRUE (hello.arm (123456));
    EXPECT_FALSE (hello.arm (123456 + 2500)); // socket reopened after silence: too soon
    EXPECT_FALSE (hello.arm (123456 + 4999));
    EXPECT_TRUE (hello.arm (123456 + 5000));
    // This is 9999 ms after the first arm but only 4999 after the second, so it is refused.
    EXPECT_FALSE (hello.arm (123456 + 9999));

    // Elapsed time comes from unsigned subtraction modulo 2^32: 0x00000100 - 0xfffff000 is 0x1100,
    // which is 4352 ms, and 0x388 - 0xfffff000 is 0x1388, which is 5000 ms.
    feed::HelloTimer wrapping;
    EXPECT_TRUE (wrapping.arm (0xfffff000u));
    EXPECT_FALSE (wrapping.arm (0x00000100u)); // 4352 ms later across the wrap
    EXPECT_TRUE (wrapping.arm (0x00000388u));  // 5000 ms later
}

TEST (FeedTiming, RequestPassesBackOffWhileAWaveformIsMissing)
{
    zvtest::clearTemporaryHome();
    MetaRecords metas;
    Meta titled;
    titled.deck = 1;
    titled.title = "Some Track";
    metas.write (0, titled);
    // Deck 3 has no title, so there is no waveform name to look for and decksMissingWaveform
    // leaves it out; only deck 1 is reported.
    Meta untitled;
    untitled.deck = 3;
    metas.write (2, untitled);

    feed::RequestScheduler scheduler;
    std::vector<uint32_t> requestTimes;
    uint32_t lastPass = 0;

    // Steps a fake clock in 100 ms ticks and runs a pass whenever the scheduler says one is due.
    // It then tells the scheduler whether the pass asked for anything, which is what drives the
    // back-off.
    const auto walk = [&] (uint32_t from, uint32_t to)
    {
        for (uint32_t now = from; now <= to; now += 100)
        {
            if (! scheduler.passDue (now))
                continue;
            EXPECT_GT (now - lastPass, 0u);
            lastPass = now;
            const auto missing = decksMissingWaveform (metas);
            if (! missing.empty())
            {
                EXPECT_EQ (missing, std::vector<int> { 1 }); // the untitled deck never
                requestTimes.push_back (now);
            }
            scheduler.passFinished (! missing.empty());
        }
    };

    walk (0, 100000);
    // Seven requests give the six gaps checked below; their sum, 90000 ms, fits in the 100000 ms
    // walked.
    ASSERT_GE (requestTimes.size(), 7u);
    // After each pass that asks for a waveform, the spacing doubles from 1000 ms and stops at
    // 30000. Because the clock moves only in 100 ms steps, each measured gap lands just above its
    // target, within one step.
    const uint32_t expectedGaps[] = { 2000, 4000, 8000, 16000, 30000, 30000 };
    for (size_t i = 0; i < 6; ++i)
    {
        const auto gap = requestTimes[i + 1] - requestTimes[i];
        EXPECT_GT (gap, expectedGaps[i]);
        EXPECT_LE (gap, expectedGaps[i] + 100); // the walk's step
    }

    // Once the file exists the next pass sends nothing and the spacing returns to 1000 ms.
    zvtest::readableWaveform().writeAs (waveformIdForTitle ("Some Track"));
    const auto before = requestTimes.size();
    // The clock continues from where the first walk stopped; a pass that finds nothing missing
    // puts the spacing back to 1000 ms.
    walk (100100, 200000);
    EXPECT_EQ (requestTimes.size(), before);
    EXPECT_EQ (scheduler.intervalMs(), 1000u);
}

// A title with non-ASCII bytes has two waveform ids, and a readable file under either one is
// enough for the deck to stop counting as missing.
TEST (FeedTiming, EitherNameOfANonAsciiTitleCounts)
{
    zvtest::clearTemporaryHome();
    MetaRecords metas;
    Meta meta;
    meta.deck = 2;
    meta.title = "Caf\xc3\xa9 del Mar";
    metas.write (1, meta);
    EXPECT_EQ (decksMissingWaveform (metas), std::vector<int> { 2 });

    const auto ids = waveformIdsForTitle (meta.title);
    ASSERT_TRUE (ids.hasAlternative());
    zvtest::readableWaveform().writeAs (ids.alternative);
    EXPECT_TRUE (decksMissingWaveform (metas).empty());
}

// A cache file that does not load (what a chunk announcing 0 bytes leaves, junk, a header with
// too few points or pairs missing) counts as missing, so the waveform is asked for again.
TEST (FeedTiming, CacheFilesThatDoNotLoadCountAsMissing)
{
    struct Case
    {
        const char* what;
        zvtest::CacheFileBytes primary;
        std::optional<zvtest::CacheFileBytes> alternative;
        bool missing;
    };
    using zvtest::CacheFileBytes;
    const auto readable = zvtest::readableWaveform();
    const std::vector<Case> cases = {
        { "empty", {}, {}, true },
        { "junk", CacheFileBytes().raw ("not a waveform at all, but long enough"), {}, true },
        { "one point", CacheFileBytes().header (1, 1).pair (1, 1).pair (2, 2), {}, true },
        { "no samples per point", CacheFileBytes().header (0, 2).pair (1, 1), {}, true },
        { "pairs missing", CacheFileBytes().header (2, 3).pair (1, 1), {}, true },
        { "readable", readable, {}, false },
        { "readable without colours, junk after the pairs",
          CacheFileBytes().header (1, 2).pair (1, 1).pair (2, 2).raw ("CLRX"),
          {},
          false },
        { "unreadable, but readable under the other name", {}, readable, false },
        { "unreadable under both names", {}, CacheFileBytes().raw ("x"), true },
    };

    // Each case starts from an empty home, so files written by an earlier case cannot satisfy this
    // one.
    for (const auto& c : cases)
    {
        zvtest::clearTemporaryHome();
        MetaRecords metas;
        metas.write (2, Meta { 3, "Caf\xc3\xa9 Poison", "", "", "" });
        const auto ids = waveformIdsForTitle ("Caf\xc3\xa9 Poison");
        // The primary file is written in every case, empty bytes included; the alternative is
        // written only when the case gives one.
        c.primary.writeAs (ids.primary);
        if (c.alternative)
            c.alternative->writeAs (ids.alternative);

        EXPECT_EQ (decksMissingWaveform (metas),
                   c.missing ? std::vector<int> { 3 } : std::vector<int> {})
            << c.what;
    }
}
