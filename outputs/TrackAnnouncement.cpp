#include "TrackAnnouncement.h"

juce::String trackAnnouncementAddress (int deckNumber, const char* suffix)
{
    return "/zorvane/deck/" + juce::String (deckNumber) + suffix;
}

void sendTrackAnnouncement (juce::OSCSender& sender, int deckNumber, const juce::String& title,
                            const juce::String& artist, const juce::String& album, float bpm)
{
    auto send = [&] (juce::OSCMessage message) { sender.send (message); };

    send ({ juce::OSCAddressPattern (trackAnnouncementAddress (deckNumber, "/title")), title });
    send ({ juce::OSCAddressPattern (trackAnnouncementAddress (deckNumber, "/artist")), artist });
    send ({ juce::OSCAddressPattern (trackAnnouncementAddress (deckNumber, "/album")), album });
    send ({ juce::OSCAddressPattern (trackAnnouncementAddress (deckNumber, "/bpm")), bpm });
    send ({ juce::OSCAddressPattern (trackAnnouncementAddress (deckNumber, "/track")),
            (juce::int32) deckNumber, title, artist, album, bpm });
}
