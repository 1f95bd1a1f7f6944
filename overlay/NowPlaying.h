#pragma once

#include "setlist/SetList.h"

#include <juce_core/juce_core.h>

#include <array>

namespace overlay
{

/** A track as "now playing" names it. */
struct TrackText
{
    juce::String title, artist;
};

/** What plays now, by the overlay page's rule: the Live deck's track when it has a title; else
    the newest set list entry (the one that started last) that is still loaded on a deck (a
    track that left the decks is no longer playing); else nothing. `loaded` holds each deck's
    track, `setList` the set in start order (empty while no set list is kept). */
TrackText nowPlaying (int liveDeck, const std::array<TrackText, 4>& loaded,
                      const setlist::Entries& setList);

/** "Artist – Title", or the title alone when there is no artist; empty for nothing. */
juce::String nowPlayingLine (const TrackText& track);

} // namespace overlay
