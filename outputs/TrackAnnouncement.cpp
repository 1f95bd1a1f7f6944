#include "TrackAnnouncement.h"

juce::String trackAnnouncementAddress (int deckNumber, const char* suffix)
{
    return "/zorvane/deck/" + juce::String (deckNumber) + suffix;
}

OscSender::Batch makeTrackAnnouncement (int deckNumber, const juce::String& title,
                                        const juce::String& artist, const juce::String& album,
                                        float bpm)
{
    auto address = [deckNumber] (const char* suffix)
    { return juce::OSCAddressPattern (trackAnnouncementAddress (deckNumber, suffix)); };

    OscSender::Batch batch;
    batch.emplace_back (address ("/title"), title);
    batch.emplace_back (address ("/artist"), artist);
    batch.emplace_back (address ("/album"), album);
    batch.emplace_back (address ("/bpm"), bpm);
    batch.emplace_back (address ("/track"), (juce::int32) deckNumber, title, artist, album, bpm);
    return batch;
}
