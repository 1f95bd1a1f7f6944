/*
 * Chooses the track to announce, from the Live deck or the set list, and formats it as one line
 * for display.
 */
#include "NowPlaying.h"

namespace overlay
{

TrackText nowPlaying (int liveDeck, const std::array<TrackText, 4>& loaded,
                      const setlist::Entries& setList)
{
    if (liveDeck >= 1 && liveDeck <= 4 && loaded[(size_t) liveDeck - 1].title.isNotEmpty())
        return loaded[(size_t) liveDeck - 1];

    // Walks the set list from its newest entry back and returns the first entry whose title and
    // artist exactly match any loaded deck.
    for (auto e = setList.rbegin(); e != setList.rend(); ++e)
        for (const auto& deck : loaded)
            if (deck.title == e->title && deck.artist == e->artist)
                return { e->title, e->artist };
    return {};
}

juce::String nowPlayingLine (const TrackText& track)
{
    // One line whatever the tags carry: a streaming program shows the file as it is.
    const auto flat = [] (const juce::String& s)
    { return s.replaceCharacters ("\r\n\t", "   ").trim(); };
    if (track.title.isEmpty())
        return {};
    // With no artist, the title alone, without a separator.
    if (track.artist.isEmpty())
        return flat (track.title);
    return flat (track.artist) + juce::String::fromUTF8 (" \xe2\x80\x93 ") + flat (track.title);
}

} // namespace overlay
