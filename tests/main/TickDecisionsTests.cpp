// The update tick's decisions without a window: records in, actions out, tick after tick.

#include "main/TickDecisions.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
/** One deck's texts for a tick. */
struct Texts
{
    std::string title, artist, album;
};

TickInput inputWithTitles (const std::array<Texts, 4>& texts)
{
    TickInput in;
    for (size_t i = 0; i < 4; ++i)
    {
        in.metas[i].title = texts[i].title;
        in.metas[i].artist = texts[i].artist;
        in.metas[i].album = texts[i].album;
    }
    return in;
}
} // namespace

TEST (TickDecisions, FirstTickWritesEveryLabelOnceAndAnnouncesNothing)
{
    TickDecisions tick;
    TickInput noFeed;
    noFeed.oscConnected = true;

    const auto& first = tick.decide (noFeed);
    EXPECT_FALSE (first.markMetronomeDeck);
    EXPECT_FALSE (first.beatToPlay.has_value());
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (testing::Message() << "deck " << i + 1);
        const auto& d = first.decks[(size_t) i];
        EXPECT_FALSE (d.titleChanged); // an empty title equals the empty last title
        EXPECT_FALSE (d.announce);
        // The labels' placeholders are replaced by the (empty) texts.
        EXPECT_TRUE (d.setTitleLabel && d.setArtistLabel && d.setAlbumLabel);
        EXPECT_FALSE (d.counterBeat.has_value());
        EXPECT_FALSE (d.repaintCounter);
        EXPECT_EQ (tick.texts (i).ids.primary, waveformIdForTitle ({}));
        EXPECT_TRUE (tick.lastTitle (i).isEmpty());
    }

    for (int run = 0; run < 3; ++run)
    {
        const auto& again = tick.decide (noFeed);
        for (const auto& d : again.decks)
        {
            EXPECT_FALSE (d.titleChanged || d.announce);
            EXPECT_FALSE (d.setTitleLabel || d.setArtistLabel || d.setAlbumLabel);
            EXPECT_FALSE (d.counterBeat.has_value() || d.repaintCounter);
        }
    }
}

TEST (TickDecisions, EveryTitleChangeCountsAndIsAnnouncedOnlyWhileConnected)
{
    struct Step
    {
        const char* title;
        bool oscConnected;
        bool changed;
        bool announced;
    };
    const Step steps[] = {
        { "Alpha", true, true, true },
        { "Alpha", true, false, false }, // unchanged
        { "Beta", true, true, true },    // A -> B -> A: each change counts
        { "Alpha", true, true, true },
        { "alpha", true, true, true },         // letter case alone is a change
        { "Caf\xc3\xa9", false, true, false }, // recorded, not announced ...
        { "Caf\xc3\xa9", true, false, false }, // ... and not announced later
        { "", true, true, true },              // unloading is a change too
    };

    TickDecisions tick;
    tick.decide ({});
    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << "title '" << s.title << "'");
        auto in = inputWithTitles (
            { Texts {}, Texts { s.title, "Artist", "Album" }, Texts {}, Texts {} });
        in.oscConnected = s.oscConnected;
        const auto& deck = tick.decide (in).decks[1];
        EXPECT_EQ (deck.titleChanged, s.changed);
        EXPECT_EQ (deck.announce, s.announced);
        EXPECT_EQ (tick.lastTitle (1), juce::String::fromUTF8 (s.title));
        EXPECT_EQ (tick.texts (1).title, juce::String::fromUTF8 (s.title));
        EXPECT_EQ (tick.texts (1).ids.primary, waveformIdForTitle (s.title));
        for (const auto& other : { 0, 2, 3 })
            EXPECT_FALSE (tick.decide (in).decks[(size_t) other].titleChanged);
    }
}

TEST (TickDecisions, ANewTrackIsToldByTheTitleBytesNotByTheAnnouncementMemory)
{
    struct Step
    {
        const char* title;
        bool forgetTitlesFirst;
        bool trackChanged;
        bool titleChanged;
    };
    const Step steps[] = {
        { "", false, false, false },      { "Alpha", false, true, true },
        { "Alpha", false, false, false }, { "Alpha", true, false, true }, // reload: announced again
        { "Beta", false, true, true },
    };

    TickDecisions tick;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << "title '" << s.title << "'");
        if (s.forgetTitlesFirst)
            tick.forgetTitles();
        const auto& deck = tick.decide (inputWithTitles ({ Texts { s.title, "", "" }, Texts {},
                                                           Texts {}, Texts {} }))
                               .decks[0];
        EXPECT_EQ (deck.trackChanged, s.trackChanged);
        EXPECT_EQ (deck.titleChanged, s.titleChanged);
    }
}

TEST (TickDecisions, ForgottenTitlesAreAnnouncedAgain)
{
    TickDecisions tick;
    auto in = inputWithTitles (
        { Texts { "One", "", "" }, Texts {}, Texts { "Three", "", "" }, Texts {} });
    in.oscConnected = true;
    tick.decide (in);
    EXPECT_FALSE (tick.decide (in).decks[0].announce);

    tick.forgetTitles();
    const auto& after = tick.decide (in);
    EXPECT_TRUE (after.decks[0].announce);
    EXPECT_TRUE (after.decks[2].announce);
    EXPECT_FALSE (after.decks[1].announce);      // still empty: no change
    EXPECT_FALSE (after.decks[0].setTitleLabel); // the label already shows it
}

TEST (TickDecisions, OnlyTheLabelsWhoseTextChangedAreWritten)
{
    struct Step
    {
        Texts texts;
        bool title, artist, album;
    };
    const Step steps[] = {
        { { "T", "A", "B" }, true, true, true },    { { "T", "A", "B" }, false, false, false },
        { { "T", "A2", "B" }, false, true, false }, { { "T", "A2", "" }, false, false, true },
        { { "T2", "A2", "" }, true, false, false },
    };

    TickDecisions tick;
    tick.decide ({});
    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message()
                      << s.texts.title << "/" << s.texts.artist << "/" << s.texts.album);
        const auto& deck =
            tick.decide (inputWithTitles ({ Texts {}, Texts {}, Texts {}, s.texts })).decks[3];
        EXPECT_EQ (deck.setTitleLabel, s.title);
        EXPECT_EQ (deck.setArtistLabel, s.artist);
        EXPECT_EQ (deck.setAlbumLabel, s.album);
        EXPECT_EQ (tick.texts (3).artist, juce::String (s.texts.artist));
    }
}

TEST (TickDecisions, BeatCounterTakesBeatsBelowFiveAndRepaintsOnlyThem)
{
    struct Step
    {
        int beat;
        std::optional<int> stored; // none: the counter is left alone
        bool repainted;
    };
    const Step steps[] = {
        { 0, std::nullopt, false }, // what the counter shows before any tick
        { 3, 3, true },
        { 3, std::nullopt, false },
        { 7, 0, false }, // 5 or more: stored as 0 without a repaint
        { 0, std::nullopt, false },
        { -1, -1, true }, // below 5: stored as it is
        { 5, 0, false },
        { 4, 4, true },
        { 9, 0, false },
        { 12, 0, false }, // stored as 0 again: no visible change, no repaint
    };

    TickDecisions tick;
    TickInput in;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << "beat " << s.beat);
        in.decks[0].beat = s.beat;
        const auto& deck = tick.decide (in).decks[0];
        EXPECT_EQ (deck.counterBeat, s.stored);
        EXPECT_EQ (deck.repaintCounter, s.repainted);
    }
}

TEST (TickDecisions, MetronomeDeckIsMarkedOnChangeAndDrivesTheBeat)
{
    struct Step
    {
        int metronomeDeck;
        bool changed;
        std::optional<int> beatToPlay;
    };
    // Deck n plays beat n.
    const Step steps[] = {
        { 0, false, std::nullopt }, // none selected: the hand-over keeps its last value
        { 3, true, 3 },
        { 3, false, 3 }, // every tick, not only on change
        { 1, true, 1 },
        { 5, true, std::nullopt }, // out of range: no deck
        { -1, false, std::nullopt },
        { 4, false, 4 },
    };

    TickDecisions tick;
    TickInput in;
    for (int i = 0; i < 4; ++i)
        in.decks[(size_t) i].beat = i + 1;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << "deck " << s.metronomeDeck);
        in.metronomeDeck = s.metronomeDeck;
        in.metronomeDeckChanged = s.changed;
        const auto& actions = tick.decide (in);
        EXPECT_EQ (actions.markMetronomeDeck, s.changed);
        if (s.changed)
        {
            EXPECT_EQ (actions.metronomeDeck, s.metronomeDeck);
        }
        EXPECT_EQ (actions.beatToPlay, s.beatToPlay);
    }
}
