#pragma once

#include "BeatCounterComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Compact panel of one deck, to the right of its waveform view: the deck's name, the beat
    counter, a "Live" button that makes this deck drive the metronome, and the loaded track's
    title, artist and album.

    It reads no deck records: the main component's update tick writes `metronomeSelected` (and
    repaints), `normalizedPosition`, the three text labels (only when their text changed) and the
    beat counter's value. Everything here runs on the message thread. */
class MinideckComponent : public juce::Component
{
public:
    MinideckComponent (const juce::String& name, juce::uint8 deckNumber);
    ~MinideckComponent() override;

    /** Green while this deck drives the metronome, dark grey otherwise. */
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Called with this panel's deck number when "Live" is clicked; may be empty. */
    std::function<void (juce::uint8)> onMetronomeSelected;

    const juce::uint8 deckNumber;
    bool metronomeSelected = false;
    double normalizedPosition = 0.0; // kept for the owner; the panel does not draw it

    juce::Label nameLabel;
    juce::TextButton liveButton;
    BeatCounterComponent beatCounter;
    juce::Label trackCaption { "Track:", "Track:" };
    juce::Label titleLabel;
    juce::Label artistCaption { "Artist:", "Artist:" };
    juce::Label artistLabel;
    juce::Label albumCaption { "Album:", "Album:" };
    juce::Label albumLabel;

    static constexpr juce::uint32 selectedColour = 0xff3c5f3c;
    static constexpr juce::uint32 unselectedColour = 0xff323232;

private:
    void layOutTextBesideButton();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MinideckComponent)
};
