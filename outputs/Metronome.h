#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

/** Plays a downbeat sample on beat 1 and a beat sample on beats 2-4 of the metronome deck.

    The main component's audio callback stores the wanted click in `requestedClick` and then calls
    getNextAudioBlock(); a click starts from the first frame of its sample whenever the request
    differs from the click last played, and plays to the end of its sample unless a new click
    cuts it off. Without both samples the metronome stays silent for the whole run.

    Threads: construction on the message thread, before the audio device is opened; after that
    only the audio thread touches the sources, the scratch buffer and the play state. `gain` is
    the one value written from the message thread (reload()) while the audio thread reads it. */
class Metronome
{
public:
    /** Loads "Resources/audio/beat.wav" and "Resources/audio/downbeat.wav" from the sibling of
        the executable's folder (<build>/Resources beside <build>/bin; the install keeps the same
        layout). */
    Metronome();

    /** Loads the two samples from the given files (any format the basic formats read). */
    Metronome (const juce::File& beatFile, const juce::File& downbeatFile);

    /** The file "Resources/audio/<name>" in the sibling of the running executable's folder. */
    static juce::File sampleFileBesideExecutable (const juce::String& name);

    /** [audio thread] Prepares both sources and sizes the scratch buffer to 2 channels of
        `blockSize` samples, so blocks of the expected size never allocate. */
    void prepareToPlay (int blockSize, double sampleRate);

    /** [audio thread] Mixes the current click into `buffer` (which arrives cleared), copying the
        sample's first channel to every output channel and applying `gain` to the whole block. */
    void getNextAudioBlock (juce::AudioBuffer<float>* buffer);

    /** Both samples were loaded; fixed at construction. */
    bool hasSamples() const noexcept { return samplesLoaded; }

    /** [audio thread] The click wanted: 0 none, 1 downbeat, 2-4 beat. */
    juce::uint8 requestedClick = 0;

    /** Linear output gain. Written by reload() on the message thread, read by the audio thread. */
    std::atomic<float> gain { 1.0f };

private:
    std::unique_ptr<juce::AudioFormatReaderSource> loadSample (const juce::File& file);

    bool samplesLoaded = false;
    int playPosition = 0;         // next frame of the current click's sample
    juce::uint8 playingClick = 0; // click type last played
    juce::AudioFormatManager formatManager;
    juce::AudioBuffer<float> scratchBuffer;
    std::unique_ptr<juce::AudioFormatReaderSource> downbeatSource;
    std::unique_ptr<juce::AudioFormatReaderSource> beatSource;

    JUCE_DECLARE_NON_COPYABLE (Metronome)
};
