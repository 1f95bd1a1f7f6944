#pragma once

#include "OscSender.h"

/** The OSC address of deck `deckNumber` with `suffix`: "/zorvane/deck/" + n + suffix. */
juce::String trackAnnouncementAddress (int deckNumber, const char* suffix);

/** The five messages announcing a new track on deck `deckNumber` (1-4), in the order they are
    sent: /title (s), /artist (s), /album (s), /bpm (f), /track (i s s s f). */
OscSender::Batch makeTrackAnnouncement (int deckNumber, const juce::String& title,
                                        const juce::String& artist, const juce::String& album,
                                        float bpm);
