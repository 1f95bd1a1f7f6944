// One table of drawn-position cases, read by this test (the C++ of feed/DeckMotion) and by
// drawn_position_test.js (the page's port in overlay/page/motion.js): when either changes, one
// of the two fails. The cases are real snapshots of DeckMotion fed scripted datagrams, plus the
// corners the feed rarely reaches.
//
// To rewrite the table after a deliberate change of the rule, run this test with
// ZV_WRITE_DRAWN_POSITION_CASES=1, then port the change to motion.js until the node test passes.

#include "feed/DeckMotion.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>

namespace
{
const juce::File tableFile { ZV_DRAWN_POSITION_CASES };

struct Case
{
    juce::String name;
    feed::MotionSnapshot snapshot;
    int64_t nowMicros = 0;
};

juce::var snapshotToVar (const feed::MotionSnapshot& s)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("lastArrivalMicros", (juce::int64) s.lastArrivalMicros);
    o->setProperty ("moving", s.moving);
    o->setProperty ("referenceMicros", (juce::int64) s.referenceMicros);
    o->setProperty ("lineSeconds", s.lineSeconds);
    o->setProperty ("rate", s.rate);
    o->setProperty ("anchorMicros", (juce::int64) s.anchorMicros);
    o->setProperty ("offsetSeconds", s.offsetSeconds);
    o->setProperty ("fadeMicros", (juce::int64) s.fadeMicros);
    o->setProperty ("sampleSeconds", s.sampleSeconds);
    o->setProperty ("sampleNormalized", s.sampleNormalized);
    o->setProperty ("normalizedPerSecond", s.normalizedPerSecond);
    return o;
}

feed::MotionSnapshot snapshotFromVar (const juce::var& v)
{
    feed::MotionSnapshot s;
    s.lastArrivalMicros = (juce::int64) v["lastArrivalMicros"];
    s.moving = (bool) v["moving"];
    s.referenceMicros = (juce::int64) v["referenceMicros"];
    s.lineSeconds = (double) v["lineSeconds"];
    s.rate = (double) v["rate"];
    s.anchorMicros = (juce::int64) v["anchorMicros"];
    s.offsetSeconds = (double) v["offsetSeconds"];
    s.fadeMicros = (juce::int64) v["fadeMicros"];
    s.sampleSeconds = (double) v["sampleSeconds"];
    s.sampleNormalized = (double) v["sampleNormalized"];
    s.normalizedPerSecond = (double) v["normalizedPerSecond"];
    return s;
}

/** The cases: DeckMotion fed datagrams of a deck that plays, jitters, pauses, seeks, stops and
    changes speed, each snapshot evaluated at several moments around its datagrams. */
std::vector<Case> makeCases()
{
    std::vector<Case> cases;
    const int64_t t0 = 5000000000; // an uptime of 5000 s, as the server's clock reads
    const double length = 240.0;
    const int64_t evaluateAfter[] = { 0, 7000, 20000, 33000, 120000, 250000, 400000, 2000000 };

    const auto record = [&] (const juce::String& name, const feed::DeckMotion& m, int64_t at)
    {
        for (const auto after : evaluateAfter)
            cases.push_back ({ name + " +" + juce::String (after / 1000) + " ms", m.snapshot(),
                               at + after });
    };

    feed::DeckMotion m;
    juce::Random random (1234);
    double position = 30.0;
    int64_t now = t0;
    const auto datagram = [&] (double seconds, int64_t arrival)
    {
        m.update ({ seconds, seconds / length, length, arrival }, arrival + 1000);
    };

    for (int i = 0; i < 40; ++i) // playing at normal speed, arrival jitter of up to 5 ms
    {
        now += 33000 + random.nextInt (10001) - 5000;
        position += 0.033;
        datagram (position, now);
        if (i == 0 || i == 1 || i == 5 || i == 39)
            record ("playing, datagram " + juce::String (i), m, now);
    }
    for (int i = 0; i < 10; ++i) // the pitch fader up by 8 %
    {
        now += 33000;
        position += 0.033 * 1.08;
        datagram (position, now);
        if (i == 1 || i == 9)
            record ("faster, datagram " + juce::String (i), m, now);
    }
    now += 33000;
    position += 12.0; // a seek forward
    datagram (position, now);
    record ("seek forward", m, now);
    for (int i = 0; i < 3; ++i) // paused: the same position again
    {
        now += 33000;
        datagram (position, now);
    }
    record ("paused", m, now);
    now += 33000;
    position -= 20.0; // a seek back, then playing on
    datagram (position, now);
    record ("seek back", m, now);
    for (int i = 0; i < 6; ++i)
    {
        now += 33000;
        position += 0.033;
        datagram (position, now);
    }
    record ("playing after the seek", m, now);
    now += 900000; // silence: the deck stops, then plays on from further along
    position += 0.933;
    datagram (position, now);
    record ("after a gap", m, now);

    feed::DeckMotion fresh;
    record ("never received", fresh, t0);

    // Corners: an unknown length, a held offset, a position beyond the end.
    feed::MotionSnapshot s;
    s.lastArrivalMicros = t0;
    s.moving = true;
    s.referenceMicros = t0 - 10000;
    s.lineSeconds = 100.0;
    s.rate = 1.0;
    s.anchorMicros = t0;
    s.offsetSeconds = -0.01;
    s.fadeMicros = 50000;
    s.sampleSeconds = 100.0;
    s.sampleNormalized = 0.5;
    s.normalizedPerSecond = 0.0;
    feed::DeckMotion holder;
    cases.push_back ({ "unknown length", s, t0 + 30000 });
    s.normalizedPerSecond = 1.0 / 200.0;
    s.fadeMicros = -1;
    cases.push_back ({ "offset held", s, t0 + 30000 });
    s.sampleNormalized = 1.2;
    s.sampleSeconds = 240.0;
    s.lineSeconds = 240.0;
    cases.push_back ({ "past the end", s, t0 + 100000 });
    s.sampleNormalized = 0.999;
    s.sampleSeconds = 199.8;
    s.lineSeconds = 199.8;
    s.fadeMicros = 0;
    cases.push_back ({ "clamped at the end", s, t0 + 240000 });
    return cases;
}

juce::var tableToVar (const std::vector<Case>& cases)
{
    juce::Array<juce::var> rows;
    for (const auto& c : cases)
    {
        const auto drawn = feed::drawnPositionAt (c.snapshot, c.nowMicros);
        auto* o = new juce::DynamicObject();
        o->setProperty ("name", c.name);
        o->setProperty ("snapshot", snapshotToVar (c.snapshot));
        o->setProperty ("nowMicros", (juce::int64) c.nowMicros);
        o->setProperty ("seconds", drawn.seconds);
        o->setProperty ("normalized", drawn.normalized);
        rows.add (o);
    }
    return rows;
}

bool close (double a, double b)
{
    return std::abs (a - b) <= 1.0e-12 * std::max (1.0, std::abs (b));
}
} // namespace

TEST (DrawnPositionTable, TheBoothsRuleGivesEveryPositionOfTheTable)
{
    if (std::getenv ("ZV_WRITE_DRAWN_POSITION_CASES") != nullptr)
    {
        // One case per line keeps the table's diffs readable; 17 digits keep every double.
        juce::String text = "[\n";
        const auto rows = tableToVar (makeCases());
        for (int i = 0; i < rows.size(); ++i)
            text << "  " << juce::JSON::toString (rows[i], true, 17) << (i + 1 < rows.size() ? ",\n" : "\n");
        text << "]\n";
        ASSERT_TRUE (tableFile.replaceWithText (text));
    }

    juce::var table;
    ASSERT_TRUE (juce::JSON::parse (tableFile.loadFileAsString(), table).wasOk());
    ASSERT_TRUE (table.isArray());
    ASSERT_GT (table.size(), 50);

    int moving = 0, stopped = 0;
    for (int i = 0; i < table.size(); ++i)
    {
        const auto& row = table[i];
        const auto snapshot = snapshotFromVar (row["snapshot"]);
        const auto now = (int64_t) (juce::int64) row["nowMicros"];
        const auto drawn = feed::drawnPositionAt (snapshot, now);
        EXPECT_TRUE (close (drawn.seconds, (double) row["seconds"]))
            << row["name"].toString() << ": " << drawn.seconds << " vs " << (double) row["seconds"];
        EXPECT_TRUE (close (drawn.normalized, (double) row["normalized"]))
            << row["name"].toString() << ": " << drawn.normalized << " vs "
            << (double) row["normalized"];
        moving += snapshot.moving && snapshot.rate > 0.0 ? 1 : 0;
        stopped += now - snapshot.lastArrivalMicros > feed::DeckMotion::stopAfterMicros ? 1 : 0;
    }
    // The table reaches the parts of the rule that matter: moving lines and held pictures.
    EXPECT_GT (moving, 20);
    EXPECT_GT (stopped, 10);
}
