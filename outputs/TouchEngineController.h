#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** Feeds deck values into a TouchDesigner component (placeholder until the bridge lands). */
class TouchEngineController
{
public:
    struct DeckData
    {
        juce::String title, artist, album;
        double bpm = 0.0;
        double normalizedPosition = 0.0;
        int beat = 0;
    };

    TouchEngineController() = default;

    void setToxFile (const juce::String& path) {}
    void setEnabled (bool shouldBeEnabled) {}
    void pushDecks (const std::array<DeckData, 4>& decks) {}
    juce::String getStatus() const { return {}; }
};
