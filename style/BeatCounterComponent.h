#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The beat indicator of a minideck: four boxes of which the current beat (1-4) lights up red;
    any other value lights none. The update tick writes `beat` and decides when to repaint.
    [message thread] */
class BeatCounterComponent : public juce::Component
{
public:
    BeatCounterComponent() = default;
    ~BeatCounterComponent() override = default;

    void paint (juce::Graphics&) override;
    void resized() override {}

    int beat = 0;

    /** Set while the deck's feed is silent ("No signal"): every box is drawn at half
        brightness, as the deck's waveform is, so a beat that no longer moves does not look
        live. */
    bool dimmed = false;

    /** A box colour as drawn while dimmed: each channel halved, opacity kept. */
    static juce::Colour dimmedColour (juce::uint32 argb);

    static constexpr juce::uint32 litColour = 0xffff465d;
    static constexpr juce::uint32 unlitColour = 0xff969696;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatCounterComponent)
};
