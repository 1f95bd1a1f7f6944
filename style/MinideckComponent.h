#pragma once

#include "BeatCounterComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Compact panel of one deck: name, beat counter, "Live" button, track title/artist/album.
    Its content is pushed in by the main component's update tick. */
class MinideckComponent : public juce::Component
{
public:
    MinideckComponent (const juce::String& name, juce::uint8 deckNumber);
    ~MinideckComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Called with this panel's deck number when "Live" is clicked. */
    std::function<void (juce::uint8)> onMetronomeSelected;

    const juce::uint8 deckNumber;
    bool metronomeSelected = false;     // written by the update tick
    double normalizedPosition = 0.0;    // written by the update tick; not drawn

    juce::Label nameLabel;
    juce::TextButton liveButton;
    BeatCounterComponent beatCounter;
    juce::Label trackCaption, titleLabel;
    juce::Label artistCaption, artistLabel;
    juce::Label albumCaption, albumLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MinideckComponent)
};
