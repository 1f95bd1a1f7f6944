/*
 * Checks how waveform cache bytes become drawable geometry: a header giving samples per point (S)
 * and point count (N), then one signed byte pair per sample, then an optional "CLRS" colour table.
 * Each case builds its bytes with CacheFileBytes and passes them through load, which loads them
 * once as a cache file by identifier and once from memory, and requires both results to match. The
 * tests then read the flat vertex array directly. Every point is twelve floats, two vertices of x,
 * y, r, g, b, a, so each point is drawn as one stroke between two y values at the same x.
 */
#include "CacheFileWriter.h"
#include "TestEnvironment.h"

#include "waveform/WaveformGeometry.h"

#include <gtest/gtest.h>

using zvtest::CacheFileBytes;
using zvtest::testWaveformId;

namespace
{
// One vertex's colour channels as floats, in the order they sit in the vertex array.
struct Colour
{
    float r, g, b, a;
};

// Reads the colour of the first of a point's two vertices. Point k starts at float 12 * k, and its
// colour sits at offsets 2 to 5, after x and y; for point 3 that is floats 38 to 41.
Colour colourOfPoint (const WaveformGeometry& g, int point)
{
    const auto* v = g.vertices.data() + point * 12;
    return { v[2], v[3], v[4], v[5] };
}

// The default point colour, fully opaque green. It is compared exactly, so a colour that comes
// near these values but not onto them does not count.
bool isLime (const Colour& c)
{
    return c.r == 0.0f && c.g == 1.0f && c.b == 0.0f && c.a == 1.0f;
}

// True for a geometry with no points, since the loop then checks nothing.
bool allLime (const WaveformGeometry& g)
{
    for (int k = 0; k < g.pointCount; ++k)
        if (! isLime (colourOfPoint (g, k)))
            return false;
    return true;
}

// A valid file of twelve single-sample points whose pair for point k is (k, -k), with no colour
// section. Colour tests append their bytes after it.
CacheFileBytes twelvePoints()
{
    CacheFileBytes f;
    f.header (1, 12);
    for (int k = 0; k < 12; ++k)
        f.pair ((int8_t) k, (int8_t) -k);
    return f;
}

class WaveformGeometryTest : public ::testing::Test
{
protected:
    // Each test starts from an empty temporary home, so cache files from earlier tests cannot be
    // found.
    void SetUp() override { zvtest::clearTemporaryHome(); }

    // A geometry holding something, so a failing load must visibly reset it.
    static WaveformGeometry usedGeometry()
    {
        WaveformGeometry g;
        // Twenty-four floats are two points of twelve, which matches pointCount.
        g.vertices.assign (24, 0.5f);
        g.pointCount = 2;
        g.valid = true;
        return g;
    }

    /** Loads the bytes as a cache file; the same bytes loaded from memory must give exactly the
        same result (every case below checks both entry points). */
    static juce::String load (const CacheFileBytes& bytes, WaveformGeometry& g, bool& ok)
    {
        const auto id = testWaveformId (42);
        bytes.writeAs (id);
        // The copy is taken before the file load changes g. Both entry points therefore start from
        // the same, possibly non-empty, geometry and must reset it the same way.
        auto fromMemory = g;
        ok = loadWaveformGeometry (id, g, 0.0f);

        const bool okFromMemory =
            loadWaveformGeometry (bytes.bytes.data(), bytes.bytes.size(), fromMemory);
        // EXPECT rather than ASSERT: a mismatch is reported, but the caller still checks its own
        // expectations on g.
        EXPECT_EQ (okFromMemory, ok);
        EXPECT_EQ (fromMemory.valid, g.valid);
        EXPECT_EQ (fromMemory.pointCount, g.pointCount);
        EXPECT_EQ (fromMemory.vertices, g.vertices);
        return id;
    }
};
} // namespace

// Every malformed case must make the load fail and leave the geometry with no points and no
// vertices, even though it starts with two points.
TEST_F (WaveformGeometryTest, RejectedFilesLeaveTheGeometryEmpty)
{
    struct Case
    {
        const char* name;
        CacheFileBytes bytes;
    };

    std::vector<Case> cases;
    // The header says S = 1 and N = 2, so two pairs (4 bytes) are required and none are present.
    cases.push_back ({ "header only, no sample pairs", CacheFileBytes().header (1, 2) });
    cases.push_back ({ "shorter than a header", CacheFileBytes().header (1, 2) });
    // The header is 24 bytes, so cutting the bytes to 23 leaves it incomplete.
    cases.back().bytes.bytes.resize (23);
    // A count of one point is refused even with enough pairs present; every accepted file in these
    // tests has at least two points.
    cases.push_back ({ "one point", CacheFileBytes().header (1, 1).pair (1, 1).pair (2, 2) });
    cases.push_back (
        { "zero samples per point", CacheFileBytes().header (0, 2).pair (1, 1).pair (2, 2) });
    cases.push_back (
        { "negative samples per point", CacheFileBytes().header (-4, 2).pair (1, 1).pair (2, 2) });
    cases.push_back (
        { "negative point count", CacheFileBytes().header (1, -2).pair (1, 1).pair (2, 2) });
    // Three single-sample points need 6 payload bytes; two pairs and one stray byte give only 5.
    cases.push_back ({ "last pair incomplete",
                       CacheFileBytes().header (1, 3).pair (1, 1).pair (2, 2).raw ("x") });
    // 2 * S * N is 2^32 here: it must not wrap around to a small size.
    cases.push_back ({ "pair size beyond 32 bits",
                       CacheFileBytes().header (0x40000000, 2).pair (1, 1).pair (2, 2) });
    // 2 * S * N is 0x80000000: one more than a signed 32-bit size can hold.
    cases.push_back (
        { "pair size just beyond int32", CacheFileBytes().header (0x20000000, 2).pair (1, 1) });

    for (const auto& c : cases)
    {
        auto g = usedGeometry();
        bool ok = true;
        load (c.bytes, g, ok);
        EXPECT_FALSE (ok) << c.name;
        EXPECT_FALSE (g.valid) << c.name;
        EXPECT_EQ (g.pointCount, 0) << c.name;
        EXPECT_TRUE (g.vertices.empty()) << c.name;
    }
}

// Loading by identifier must fail without touching the disk when the file is absent or the
// identifier holds a path separator, a parent reference, nothing at all, or is otherwise odd.
TEST_F (WaveformGeometryTest, MissingFilesDirectoriesAndOddIdentifiersFailWithoutCreatingAnything)
{
    const auto cacheFolder = getWaveformCacheFolder();
    const auto home = zvtest::temporaryHome();

    for (const juce::String& id :
         { testWaveformId (7), juce::String ("../x"), juce::String ("a/b"), juce::String (".."),
           juce::String(), juce::String ("ABCDEF0123456789ABCDEF0123456789") })
    {
        auto g = usedGeometry();
        EXPECT_FALSE (loadWaveformGeometry (id, g, 0.0f)) << id;
        EXPECT_FALSE (g.valid);
        EXPECT_TRUE (g.vertices.empty());
    }
    // Checked after all the loads, so any one of them creating the folder or a file in the home
    // fails the test.
    EXPECT_FALSE (cacheFolder.exists()) << "reading must never create the cache folder";
    EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // A directory under an identifier's name.
    const auto id = testWaveformId (8);
    // A directory standing where the cache file would be must be refused and left in place.
    ASSERT_TRUE (getWaveformCacheFile (id).createDirectory());
    auto g = usedGeometry();
    EXPECT_FALSE (loadWaveformGeometry (id, g, 0.0f));
    EXPECT_TRUE (g.vertices.empty());
    EXPECT_TRUE (getWaveformCacheFile (id).isDirectory());
}

TEST_F (WaveformGeometryTest, TwoPointsWithoutColoursAreLimeStrokesAtBothEdges)
{
    WaveformGeometry g;
    bool ok = false;
    load (CacheFileBytes().header (1, 2).pair (127, -127).pair (-128, 0), g, ok);

    ASSERT_TRUE (ok);
    EXPECT_TRUE (g.valid);
    EXPECT_EQ (g.pointCount, 2);
    ASSERT_EQ (g.vertices.size(), 24u);
    EXPECT_EQ (g.getVertexCount(), 4);

    // The x of the four vertices: both vertices of the first point sit at -1 and both of the last
    // at +1, so the points span the full clip-space width.
    const float xs[] = { g.vertices[0], g.vertices[6], g.vertices[12], g.vertices[18] };
    EXPECT_EQ (xs[0], -1.0f);
    EXPECT_EQ (xs[1], -1.0f);
    EXPECT_EQ (xs[2], 1.0f);
    EXPECT_EQ (xs[3], 1.0f);

    // Positive values lie below the centre line: +127 -> -0.9, -127 -> +0.9, -128 -> 0.9071.
    EXPECT_FLOAT_EQ (g.vertices[1], -0.9f);
    EXPECT_FLOAT_EQ (g.vertices[7], 0.9f);
    // -128 maps to 128 / 127 * 0.9, about 0.9071, slightly beyond the +0.9 that -127 reaches.
    EXPECT_NEAR (g.vertices[13], 0.9071f, 1e-4f);
    // A value of 0 maps to the centre line.
    EXPECT_EQ (g.vertices[19], 0.0f);
    EXPECT_TRUE (allLime (g));
}

// Each point averages its S sample pairs with integer division, so sums that do not divide evenly
// round toward zero, negative ones included.
TEST_F (WaveformGeometryTest, PointsAverageTheirSamplesTruncatingTowardZero)
{
    WaveformGeometry g;
    bool ok = false;
    load (CacheFileBytes()
              .header (4, 2)
              .pair (-1, 10)
              .pair (-1, 10)
              .pair (-1, 10)
              .pair (2, 11) // -1/4 -> 0, 41/4 -> 10
              .pair (-100, 100)
              .pair (-100, 100)
              .pair (-100, 100)
              .pair (-99, 101), // -399/4 -> -99, 401/4 -> 100
          g, ok);

    ASSERT_TRUE (ok);
    ASSERT_EQ (g.pointCount, 2);
    // Offset 1 is point 0's first vertex, holding the averaged first byte; offset 7 is its second
    // vertex, holding the averaged second byte.
    EXPECT_EQ (g.vertices[1], 0.0f);
    EXPECT_FLOAT_EQ (g.vertices[7], (10.0f / -127.0f) * 0.9f);
    EXPECT_FLOAT_EQ (g.vertices[13], (-99.0f / -127.0f) * 0.9f);
    EXPECT_FLOAT_EQ (g.vertices[19], (100.0f / -127.0f) * 0.9f);
}

TEST_F (WaveformGeometryTest, ColourTableColoursTheFirstPoints)
{
    // Ten colours for twelve points: the last two stay lime; bytes after the table are ignored.
    auto bytes = twelvePoints();
    // The section is the tag, a 32-bit count, then three bytes per colour. Green is 255 in every
    // entry, so only red and blue are checked.
    bytes.raw ("CLRS").word (10);
    for (int k = 0; k < 10; ++k)
        bytes.colour ((uint8_t) (k * 20), 255, (uint8_t) (255 - k));
    bytes.raw ("trailing bytes that are not part of anything");

    WaveformGeometry g;
    bool ok = false;
    load (bytes, g, ok);
    ASSERT_TRUE (ok);
    ASSERT_EQ (g.pointCount, 12);
    ASSERT_EQ (g.getVertexCount(), 24);

    for (int k = 0; k < 10; ++k)
    {
        const auto c = colourOfPoint (g, k);
        // Channels are bytes divided by 255; colour k = 3 has red 60 / 255.
        EXPECT_FLOAT_EQ (c.r, (float) (k * 20) / 255.0f) << k;
        EXPECT_FLOAT_EQ (c.b, (float) (255 - k) / 255.0f) << k;
        EXPECT_EQ (c.a, 1.0f);
        // both vertices of a point share its colour
        EXPECT_EQ (g.vertices[(size_t) k * 12 + 8], c.r);
    }
    EXPECT_TRUE (isLime (colourOfPoint (g, 10)));
    EXPECT_TRUE (isLime (colourOfPoint (g, 11)));
}

TEST_F (WaveformGeometryTest, MoreColoursThanPointsAreIgnored)
{
    auto bytes = twelvePoints();
    bytes.raw ("CLRS").word (20);
    for (int k = 0; k < 20; ++k)
        bytes.colour (255, 0, (uint8_t) k);

    WaveformGeometry g;
    bool ok = false;
    load (bytes, g, ok);
    ASSERT_TRUE (ok);
    EXPECT_EQ (g.getVertexCount(), 24);
    // Point 11 takes table entry 11, whose blue byte is 11; entries 12 to 19 are not used.
    EXPECT_FLOAT_EQ (colourOfPoint (g, 11).b, 11.0f / 255.0f);
}

// A malformed colour section is dropped as a whole: the points still load and every point stays
// lime.
TEST_F (WaveformGeometryTest, BrokenColourSectionsLeaveEveryPointLime)
{
    struct Case
    {
        const char* name;
        CacheFileBytes bytes;
    };

    std::vector<Case> cases;
    cases.push_back ({ "no colour section", twelvePoints() });
    cases.push_back (
        { "fourth tag byte wrong", twelvePoints().raw ("CLRX").word (1).colour (255, 0, 0) });
    // Three colours need nine bytes after the count; one colour and two stray bytes give only
    // five.
    cases.push_back ({ "three colours announced, five bytes present",
                       twelvePoints().raw ("CLRS").word (3).colour (255, 0, 0).raw ("ab") });
    cases.push_back ({ "tag cut short", twelvePoints().raw ("CLR") });
    cases.push_back ({ "tag without count", twelvePoints().raw ("CLRS") });
    // A single byte stands where the four-byte count belongs.
    cases.push_back ({ "count cut short", twelvePoints().raw ("CLRS").raw ("\x01") });
    cases.push_back (
        { "negative count", twelvePoints().raw ("CLRS").word (-1).colour (255, 0, 0) });
    // 3 * count does not fit in a signed 32-bit size.
    cases.push_back ({ "count beyond 32 bits",
                       twelvePoints().raw ("CLRS").word (0x30000000).colour (255, 0, 0) });

    for (const auto& c : cases)
    {
        WaveformGeometry g;
        bool ok = false;
        load (c.bytes, g, ok);
        ASSERT_TRUE (ok) << c.name;
        EXPECT_EQ (g.pointCount, 12) << c.name;
        EXPECT_TRUE (allLime (g)) << c.name;
    }
}

// WaveformIds carries two names. A file under either name is accepted, and the primary name is
// tried first.
TEST_F (WaveformGeometryTest, DeckIdentifiersFindTheFileUnderEitherName)
{
    WaveformIds ids { testWaveformId (1), testWaveformId (2) };
    WaveformGeometry g;
    // Neither file exists yet.
    EXPECT_FALSE (loadWaveformGeometry (ids, g));

    CacheFileBytes().header (1, 3).pair (1, 1).pair (2, 2).pair (3, 3).writeAs (ids.alternative);
    EXPECT_TRUE (loadWaveformGeometry (ids, g));
    EXPECT_EQ (g.pointCount, 3);

    CacheFileBytes().header (1, 4).pair (1, 1).pair (2, 2).pair (3, 3).pair (4, 4).writeAs (
        ids.primary);
    EXPECT_TRUE (loadWaveformGeometry (ids, g));
    EXPECT_EQ (g.pointCount, 4) << "the primary name wins when both exist";

    WaveformIds odd { juce::String ("../escape"), testWaveformId (2) };
    // An unusable primary name fails the whole load, even though a file under this alternative
    // name was written above.
    EXPECT_FALSE (loadWaveformGeometry (odd, g));
}

// For each S, every point's y values must equal exactly, not approximately, what C++ integer
// division of the sample sums gives. The loader must therefore use the same truncation and the
// same float formula.
TEST_F (WaveformGeometryTest, AveragingMatchesPlainTruncatingDivisionForEverySampleCount)
{
    // A fixed seed gives the same samples on every run.
    juce::Random random (99);
    for (int s : { 1, 2, 3, 4, 5, 7, 8, 16, 33 })
    {
        constexpr int points = 50;
        CacheFileBytes bytes;
        bytes.header (s, points);
        std::vector<int> expectedFirst, expectedSecond;
        for (int k = 0; k < points; ++k)
        {
            int sumFirst = 0, sumSecond = 0;
            for (int i = 0; i < s; ++i)
            {
                // mostly small values around zero, so that negative sums that divide unevenly occur
                const auto a =
                    (int8_t) (k % 3 == 0 ? random.nextInt (256) - 128 : random.nextInt (5) - 3);
                const auto b = (int8_t) (random.nextInt (256) - 128);
                bytes.pair (a, b);
                sumFirst += a;
                sumSecond += b;
            }
            // Integer division truncates toward zero, which the loader must match.
            expectedFirst.push_back (sumFirst / s);
            expectedSecond.push_back (sumSecond / s);
        }

        WaveformGeometry g;
        bool ok = false;
        load (bytes, g, ok);
        ASSERT_TRUE (ok) << "S = " << s;
        for (int k = 0; k < points; ++k)
        {
            EXPECT_EQ (g.vertices[(size_t) k * 12 + 1],
                       ((float) expectedFirst[(size_t) k] / -127.0f) * 0.9f)
                << "S = " << s << ", point " << k;
            EXPECT_EQ (g.vertices[(size_t) k * 12 + 7],
                       ((float) expectedSecond[(size_t) k] / -127.0f) * 0.9f)
                << "S = " << s << ", point " << k;
        }
    }
}

// A file with more points than WaveformGeometry::maxDrawnPoints is merged down to exactly that
// many points, averaging both the sample bytes and the colours.
TEST_F (WaveformGeometryTest, LongFilesAreMergedDownToFourMillionPoints)
{
    constexpr juce::int64 limit = WaveformGeometry::maxDrawnPoints;
    auto first = [] (juce::int64 k) { return (int) (k % 201) - 100; };
    auto second = [] (juce::int64 k) { return -(int) (k % 97); };
    auto colour = [] (juce::int64 k, int channel) {
        return channel == 0 ? (int) (k % 256) : channel == 1 ? (int) ((k * 3) % 256) : 200;
    };

    struct Case
    {
        juce::int64 points, colours;
    };
    // Exactly the limit stays as it is; one more merges one pair of points; twice the limit (a
    // 16 MB file, the most a payload can be) merges every pair. The colour table ends in the
    // middle of a merged pair, which then mixes its colour with lime green.
    for (const auto c :
         { Case { limit, 1000 }, Case { limit + 1, limit / 2 + 1 }, Case { 2 * limit, limit + 1 } })
    {
        SCOPED_TRACE (c.points);
        CacheFileBytes f;
        // Reserves the whole file up front to avoid reallocating up to 16 MB: 24 header bytes, two
        // per point, eight for tag and count, and three per colour.
        f.bytes.reserve ((size_t) (24 + 2 * c.points + 8 + 3 * c.colours));
        f.header (1, (int32_t) c.points);
        for (juce::int64 k = 0; k < c.points; ++k)
            f.pair ((int8_t) first (k), (int8_t) second (k));
        f.raw ("CLRS").word ((int32_t) c.colours);
        for (juce::int64 k = 0; k < c.colours; ++k)
            f.colour ((uint8_t) colour (k, 0), (uint8_t) colour (k, 1), (uint8_t) colour (k, 2));

        WaveformGeometry g;
        bool ok = false;
        load (f, g, ok);
        ASSERT_TRUE (ok);
        ASSERT_EQ (g.pointCount, limit);
        ASSERT_EQ (g.getVertexCount(), 2 * limit);
        // The 2 * limit vertices of six four-byte floats must stay under 200 MB.
        EXPECT_LT (g.vertices.size() * sizeof (float), 200u * 1000 * 1000);
        EXPECT_EQ (g.vertices[0], -1.0f);
        // Size minus 6 is the start of the final vertex, whose x must still be +1 after merging.
        EXPECT_EQ (g.vertices[g.vertices.size() - 6], 1.0f);

        // Point j averages points j * N / M ... (j + 1) * N / M - 1, truncating toward zero.
        for (const juce::int64 j :
             { (juce::int64) 0, (juce::int64) 1, limit / 4 - 1, limit / 4, c.colours / 2 - 1,
               c.colours / 2, limit / 2, limit - 2, limit - 1 })
        {
            // With N = M + 1, the span holds one source point for every j but the last, which
            // holds two. With N = 2M every span holds two; for example, j = 1 covers points 2 and
            // 3.
            const auto from = j * c.points / limit, to = (j + 1) * c.points / limit;
            int sums[5] {};
            for (auto k = from; k < to; ++k)
            {
                sums[0] += first (k);
                sums[1] += second (k);
                // Source points beyond the colour table count as lime (0, 255, 0) in the average.
                for (int ch = 0; ch < 3; ++ch)
                    sums[2 + ch] += k < c.colours ? colour (k, ch) : (ch == 1 ? 255 : 0);
            }
            // n is at least 1, because N is never below M in these cases, so to always exceeds
            // from.
            const auto n = (int) (to - from);
            const auto* v = g.vertices.data() + j * 12;
            SCOPED_TRACE (j);
            // Uses the same y formula as unmerged points, applied to the truncated average of the
            // merged samples.
            EXPECT_EQ (v[1], ((float) (sums[0] / n) / -127.0f) * 0.9f);
            EXPECT_EQ (v[7], ((float) (sums[1] / n) / -127.0f) * 0.9f);
            // Colour bytes are averaged as integers and truncated before dividing by 255; red
            // bytes 10 and 13 give 11 / 255.
            EXPECT_EQ (v[2], (float) (sums[2] / n) / 255.0f);
            EXPECT_EQ (v[3], (float) (sums[3] / n) / 255.0f);
            EXPECT_EQ (v[4], (float) (sums[4] / n) / 255.0f);
        }
    }
}
