// The set list's rule on an invented time line: a track enters once its deck has played it for
// the minimum time in total, starting when it first played.

#include "setlist/SetList.h"
#include "setlist/SetListFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <ctime>

namespace
{
constexpr juce::int64 wallStart = 1765656000000; // 2025-12-13 20:00:00 UTC
constexpr int64_t tickMicros = 100000;           // coarser than the real tick; same rule

/** Drives a SetList with deck 1 (or any deck) through scripted stretches of time. */
struct Timeline
{
    setlist::SetList list { 30 };
    std::array<setlist::DeckInput, 4> decks {};
    int64_t micros = 1000000;
    std::vector<setlist::Entry> entered;
    std::vector<int64_t> enteredAtMicros;

    Timeline()
    {
        for (int i = 0; i < 4; ++i)
            decks[(size_t) i].title = "Track on deck " + juce::String (i + 1);
    }

    juce::int64 wallNow() const { return wallStart + (micros - 1000000) / 1000; }

    void tick()
    {
        for (const auto& e : list.update (decks, micros, wallNow()))
        {
            entered.push_back (e);
            enteredAtMicros.push_back (micros);
        }
        for (auto& d : decks)
            d.trackChanged = false;
        micros += tickMicros;
    }

    void run (double seconds, int deck, bool playing)
    {
        decks[(size_t) deck - 1].playing = playing;
        for (int64_t t = 0; t < (int64_t) (seconds * 1.0e6); t += tickMicros)
        {
            // Plain plays and pauses: one stretch from the first play (the stretches themselves
            // are DeckMotion's, tried on datagrams below).
            for (auto& d : decks)
                if (d.playing && d.stretchStartMicros == 0)
                    d.stretchStartMicros = micros;
            tick();
        }
    }

    void load (int deck, const juce::String& title)
    {
        auto& d = decks[(size_t) deck - 1];
        d.title = title;
        d.artist = title + " artist";
        d.trackChanged = true;
        d.stretchStartMicros = 0;
    }
};
} // namespace

TEST (SetListRule, ATrackEntersAfterItsMinimumPlayTimeWithTheMomentItStarted)
{
    Timeline t;
    t.load (1, "A");
    t.run (5.0, 1, false); // loaded, not yet played
    t.run (29.8, 1, true);
    EXPECT_TRUE (t.entered.empty());
    t.run (0.4, 1, true);
    ASSERT_EQ (t.entered.size(), 1u);
    EXPECT_EQ (t.entered[0].title, "A");
    EXPECT_EQ (t.entered[0].artist, "A artist");
    EXPECT_EQ (t.entered[0].deck, 1);
    EXPECT_EQ (t.entered[0].startMillis, wallStart + 5000);

    t.run (120.0, 1, true); // playing on adds nothing
    EXPECT_EQ (t.entered.size(), 1u);
    EXPECT_EQ (t.list.entries().size(), 1u);
}

TEST (SetListRule, PlayTimeAddsUpOverPausesAndCountsOnlyPlaying)
{
    Timeline t;
    t.load (2, "B");
    t.run (20.0, 2, true);
    t.run (300.0, 2, false); // paused for five minutes
    EXPECT_TRUE (t.entered.empty());
    t.run (9.8, 2, true);
    EXPECT_TRUE (t.entered.empty());
    t.run (0.4, 2, true);
    ASSERT_EQ (t.entered.size(), 1u);
    EXPECT_EQ (t.entered[0].startMillis, wallStart); // the first start, not the resume
}

TEST (SetListRule, TracksCutShortNeverEnter)
{
    Timeline t;
    t.load (1, "Never played");
    t.run (60.0, 1, false);
    t.load (1, "Played ten seconds, then stopped");
    t.run (10.0, 1, true);
    t.run (60.0, 1, false);
    t.load (1, "Played ten seconds, then replaced");
    t.run (10.0, 1, true);
    t.load (1, "Also played ten seconds, then replaced while playing");
    t.run (10.0, 1, true);
    t.load (1, "Loaded last, never played");
    t.run (60.0, 1, false);
    EXPECT_TRUE (t.entered.empty());
}

TEST (SetListRule, ATrackPlayedTwiceEntersTwice)
{
    Timeline t;
    t.load (3, "Anthem");
    t.run (31.0, 3, true);
    t.load (3, "Other");
    t.run (31.0, 3, true);
    t.load (3, "Anthem");
    t.run (31.0, 3, true);
    ASSERT_EQ (t.entered.size(), 3u);
    EXPECT_EQ (t.entered[0].title, "Anthem");
    EXPECT_EQ (t.entered[1].title, "Other");
    EXPECT_EQ (t.entered[2].title, "Anthem");
    EXPECT_EQ (t.entered[2].startMillis - t.entered[0].startMillis, 62000);
}

TEST (SetListRule, ATitleChangeWhilePlayingStartsTheNewTrackThere)
{
    Timeline t;
    t.load (1, "Before");
    t.run (20.0, 1, true);
    t.load (1, "After"); // the deck keeps playing across the change
    t.run (29.8, 1, true);
    EXPECT_TRUE (t.entered.empty());
    t.run (0.4, 1, true);
    ASSERT_EQ (t.entered.size(), 1u);
    EXPECT_EQ (t.entered[0].title, "After");
    EXPECT_EQ (t.entered[0].startMillis, wallStart + 20000);
}

TEST (SetListRule, DecksCountApartAndTheMinimumIsASetting)
{
    Timeline t;
    t.list.setMinSeconds (5);
    t.decks[0].playing = true;
    t.decks[1].playing = true;
    t.run (3.0, 1, true); // both play 3 s
    t.decks[1].playing = false;
    t.run (2.2, 1, true); // deck 1 reaches 5 s, deck 2 holds at 3 s
    ASSERT_EQ (t.entered.size(), 1u);
    EXPECT_EQ (t.entered[0].deck, 1);
    t.decks[0].title = {}; // a deck without a title lists nothing
    t.load (4, "");
    t.run (10.0, 4, true);
    EXPECT_EQ (t.entered.size(), 1u);
}

//==============================================================================
TEST (SetListFormat, CellsThatASpreadsheetWouldRunAreNeutralised)
{
    using setlist::format::csvCell;
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        { "Plain title", "Plain title" },
        { "=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\"" },
        { "+1 Remix", "'+1 Remix" },
        { "-Minus", "'-Minus" },
        { "@SUM(A1)", "'@SUM(A1)" },
        { "\tTab", "'\tTab" },
        { "Title, with comma", "\"Title, with comma\"" },
        { "Two\r\nlines", "\"Two\r\nlines\"" },
        { "Say \"hi\"", "\"Say \"\"hi\"\"\"" },
        { "Mid-dash = fine", "Mid-dash = fine" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (csvCell (c.in), juce::String (c.out)) << c.in;
}

namespace
{
/** Sets the C library's time zone (TZ) for one test and puts the earlier one back: putenv and
    tzset exist in glibc and in Windows' C library alike. putenv may keep the text it is given,
    so each text is kept for the life of the process. */
class TimeZoneForTest
{
public:
    explicit TimeZoneForTest (const char* zone)
    {
        const char* old = std::getenv ("TZ");
        // Without a TZ before, an empty one is put back (UTC on glibc, the system's zone on
        // Windows).
        saved = std::string ("TZ=") + (old != nullptr ? old : "");
        set (zone);
    }
    ~TimeZoneForTest() { put (saved); }

    void set (const char* zone) { put (std::string ("TZ=") + zone); }

private:
    static void put (const std::string& setting)
    {
        static std::deque<std::string> kept;
        kept.push_back (setting);
        ::putenv (kept.back().data());
        tzset();
    }

    std::string saved;
};
} // namespace

TEST (SetListFormat, TimesAreLocalWithTheirOffsetAndRowsFollowTheHeader)
{
    TimeZoneForTest zone ("XYZ-05:30"); // five and a half hours east of UTC

    setlist::Entry e { wallStart + 3723000, 2, "=cmd|' /C calc'!A0", "Artist", "Album, Vol. 1",
                       127.999 };
    EXPECT_EQ (setlist::format::localIsoTime (wallStart), "2025-12-14T01:30:00+05:30");
    EXPECT_EQ (setlist::format::fileBaseName (wallStart), "2025-12-14 01-30-00");
    EXPECT_EQ (setlist::format::csvRow (e, wallStart),
               "2025-12-14T02:32:03+05:30,01:02:03,2,'=cmd|' /C calc'!A0,Artist,"
               "\"Album, Vol. 1\",128.00\r\n");
    EXPECT_EQ (setlist::format::trackLine (e, wallStart),
               juce::String::fromUTF8 ("1:02:03 Artist \xe2\x80\x93 =cmd|' /C calc'!A0\n"));
    e.artist = {};
    e.startMillis = wallStart + 59000;
    EXPECT_EQ (setlist::format::trackLine (e, wallStart), "00:59 =cmd|' /C calc'!A0\n");

    zone.set ("XYZ+03"); // three hours west
    EXPECT_EQ (setlist::format::localIsoTime (wallStart), "2025-12-13T17:00:00-03:00");
    EXPECT_EQ (setlist::format::fileBaseName (wallStart), "2025-12-13 17-00-00");
}

// Daylight saving time: the offset is the one in force at that moment (XYZ is UTC+1, ABC its
// summer time, UTC+2, on the C libraries' default rules, which agree on these dates).
TEST (SetListFormat, TheOffsetIsTheOneInForceAtThatMoment)
{
    TimeZoneForTest zone ("XYZ-1ABC");
    EXPECT_EQ (setlist::format::localIsoTime (wallStart), "2025-12-13T21:00:00+01:00");
    EXPECT_EQ (setlist::format::localIsoTime (wallStart - 170LL * 86400000),
               "2025-06-26T22:00:00+02:00");
}
