#include "TickDecisions.h"

namespace
{
// Meta texts are UTF-8 bytes; convert only when they changed since the previous tick.
void refreshText (const std::string& bytes, std::string& seen, juce::String& text)
{
    if (bytes != seen)
    {
        seen = bytes;
        text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }
}

// True when the label must be given `text`; remembers that it was.
bool labelChanges (std::optional<juce::String>& shown, const juce::String& text)
{
    if (shown.has_value() && *shown == text)
        return false;
    shown = text;
    return true;
}
} // namespace

const TickActions& TickDecisions::decide (const TickInput& input)
{
    actions = {};

    if (input.metronomeDeckChanged)
    {
        actions.markMetronomeDeck = true;
        actions.metronomeDeck = input.metronomeDeck;
    }

    if (input.metronomeDeck >= 1 && input.metronomeDeck <= 4)
        actions.beatToPlay = input.decks[(size_t) input.metronomeDeck - 1].beat;

    for (size_t i = 0; i < 4; ++i)
        decideDeck (input.decks[i], input.metas[i], input.oscConnected, decks[i], actions.decks[i]);

    return actions;
}

void TickDecisions::decideDeck (const Deck& d, const Meta& m, bool oscConnected, DeckMemory& memory,
                                DeckTickActions& out)
{
    auto& texts = memory.texts;
    const bool titleBytesChanged = m.title != memory.titleBytes;
    refreshText (m.title, memory.titleBytes, texts.title);
    refreshText (m.artist, memory.artistBytes, texts.artist);
    refreshText (m.album, memory.albumBytes, texts.album);
    if (titleBytesChanged)
        texts.ids = waveformIdsForTitle (m.title);
    out.trackChanged = titleBytesChanged;

    if (texts.title != memory.lastTitle)
    {
        memory.lastTitle = texts.title;
        out.titleChanged = true;
        out.announce = oscConnected;
    }

    out.setTitleLabel = labelChanges (memory.shownTitle, texts.title);
    out.setArtistLabel = labelChanges (memory.shownArtist, texts.artist);
    out.setAlbumLabel = labelChanges (memory.shownAlbum, texts.album);

    if (d.beat != memory.shownBeat)
    {
        // 5 or more is stored as 0 without a repaint, on purpose: the last drawn beat stays on
        // screen until the next real one instead of the counter blanking.
        memory.shownBeat = d.beat < 5 ? d.beat : 0;
        out.counterBeat = memory.shownBeat;
        out.repaintCounter = d.beat < 5;
    }
}

void TickDecisions::forgetTitles()
{
    for (auto& deck : decks)
        deck.lastTitle.clear();
}
