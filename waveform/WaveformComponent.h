#pragma once

#include "feed/WaveformId.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>

/** Scrolling waveform of one deck under a fixed playhead (placeholder until the GL view lands). */
class WaveformComponent : public juce::Component
{
public:
    WaveformComponent() = default;
    ~WaveformComponent() override = default;

    /** [message thread] Loads the cache file of `id` unless it is already loaded (or `force`). */
    void loadFromFile (const juce::String& id, bool force) {}
    /** Same, accepting the cache file under either of the deck's names. */
    void loadFromFile (const WaveformIds& ids, bool force) {}

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    /** Written by the update tick and the zoom buttons; read by the render thread. */
    std::atomic<double> normalizedPosition { 0.0 };
    std::atomic<float> zoom { 1.0f };
};
