#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

/** Plays a downbeat sample on beat 1 and a beat sample on beats 2-4 (placeholder). */
class Metronome
{
public:
    Metronome() = default;

    /** [audio thread] */
    void prepareToPlay (int blockSize, double sampleRate) {}
    /** [audio thread] Mixes the current click into `buffer` (already cleared). */
    void getNextAudioBlock (juce::AudioBuffer<float>* buffer) {}

    /** [audio thread] The click wanted: 0 none, 1 downbeat, 2-4 beat. */
    juce::uint8 requestedClick = 0;

    /** Written by reload() on the message thread, read by the audio thread. */
    std::atomic<float> gain { 1.0f };

    JUCE_DECLARE_NON_COPYABLE (Metronome)
};
