#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Four boxes of which the current beat (1-4) lights up; any other value lights none. */
class BeatCounterComponent : public juce::Component
{
public:
    BeatCounterComponent() = default;
    ~BeatCounterComponent() override = default;

    void paint (juce::Graphics&) override;
    void resized() override {}

    /** Written by the update tick on the message thread. */
    int beat = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatCounterComponent)
};
