#pragma once

#include <juce_osc/juce_osc.h>

/** The OSC address of deck `deckNumber` with `suffix`: "/zorvane/deck/" + n + suffix. */
juce::String trackAnnouncementAddress (int deckNumber, const char* suffix);

/** Sends the five messages announcing a new track on deck `deckNumber` (1-4), in this order:
    /title (s), /artist (s), /album (s), /bpm (f), /track (i s s s f). A failed send is ignored
    and the remaining messages are still sent. [message thread] */
void sendTrackAnnouncement (juce::OSCSender& sender, int deckNumber, const juce::String& title,
                            const juce::String& artist, const juce::String& album, float bpm);
