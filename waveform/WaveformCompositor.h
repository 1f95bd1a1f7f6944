#pragma once

#include "feed/WaveformId.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>

/** Off-screen 1920 x 1080 frame of the four decks' waveforms (placeholder until it lands). */
class WaveformCompositor : public juce::Component
{
public:
    WaveformCompositor() = default;
    ~WaveformCompositor() override = default;

    /** [message thread] The tick's hand-over for deck slot `index` (0-3): stores the play
        position and, when `id` differs from the slot's waveform or the slot holds none, tries to
        load the geometry of `ids` (either name) for the next render. */
    void updateDeck (int index, const WaveformIds& ids, double normalizedPosition) {}

    std::atomic<bool> publishEnabled { true };
    std::atomic<float> zoom { 1.0f };
};
