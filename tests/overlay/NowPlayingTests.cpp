// What "now playing" names, case by case: the page and the now-playing file share the rule.

#include "overlay/NowPlaying.h"

#include <gtest/gtest.h>

TEST (NowPlaying, TheLiveDeckElseTheNewestListedTrackStillOnADeckElseNothing)
{
    using overlay::TrackText;
    const setlist::Entries list { { 1000, 1, "Old", "Someone", "", 120.0 },
                                  { 2000, 2, "Newer", "", "", 124.0 },
                                  { 3000, 3, "Newest", "Gone", "", 126.0 } };
    const struct
    {
        const char* name;
        int live;
        std::array<TrackText, 4> loaded;
        setlist::Entries list;
        const char* expected;
    } cases[] = {
        { "the Live deck", 2, { { { "A", "X" }, { "B", "Y" }, {}, {} } }, list, "Y \xe2\x80\x93 B" },
        { "no artist: the title alone", 1, { { { "Solo", "" }, {}, {}, {} } }, {}, "Solo" },
        { "a Live deck without a title falls back", 4,
          { { { "Old", "Someone" }, { "Newer", "" }, {}, {} } }, list, "Newer" },
        { "no Live deck: the newest entry still loaded", 0,
          { { { "Old", "Someone" }, {}, {}, {} } }, list, "Someone \xe2\x80\x93 Old" },
        { "entries that left the decks are not playing", 0,
          { { { "Other", "" }, {}, {}, {} } }, list, "" },
        { "no set list kept", 0, { { { "Old", "Someone" }, {}, {}, {} } }, {}, "" },
        { "a title with line breaks stays one line", 1,
          { { { "Two\nLines", "Tab\tArtist" }, {}, {}, {} } }, {}, "Tab Artist \xe2\x80\x93 Two Lines" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (overlay::nowPlayingLine (overlay::nowPlaying (c.live, c.loaded, c.list)),
                   juce::String::fromUTF8 (c.expected));
    }
}
