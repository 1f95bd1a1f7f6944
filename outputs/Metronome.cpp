#include "Metronome.h"

Metronome::Metronome()
    : Metronome (sampleFileBesideExecutable ("beat.wav"),
                 sampleFileBesideExecutable ("downbeat.wav"))
{
}

Metronome::Metronome (const juce::File& beatFile, const juce::File& downbeatFile)
{
    formatManager.registerBasicFormats();
    beatSource = loadSample (beatFile);
    downbeatSource = loadSample (downbeatFile);
    samplesLoaded = beatSource != nullptr && downbeatSource != nullptr;
}

juce::File Metronome::sampleFileBesideExecutable (const juce::String& name)
{
    // On Linux this is the resolved /proc/self/exe: the real program, whatever started it.
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return executable.getParentDirectory().getSiblingFile ("Resources/audio/" + name);
}

std::unique_ptr<juce::AudioFormatReaderSource> Metronome::loadSample (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    // The whole file is read into memory here, so the audio thread later decodes from memory
    // and never waits on the disk. The samples are short clicks.
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};

    auto stream = std::make_unique<juce::MemoryInputStream> (std::move (data));
    std::unique_ptr<juce::AudioFormatReader> reader (
        formatManager.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return {};

    auto source = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    source->setLooping (false);
    return source;
}

void Metronome::prepareToPlay (int blockSize, double sampleRate)
{
    if (! samplesLoaded)
        return;

    downbeatSource->prepareToPlay (blockSize, sampleRate);
    beatSource->prepareToPlay (blockSize, sampleRate);

    if (scratchBuffer.getNumChannels() != 2 || scratchBuffer.getNumSamples() != blockSize)
        scratchBuffer.setSize (2, juce::jmax (blockSize, 0));
}

void Metronome::getNextAudioBlock (juce::AudioBuffer<float>* buffer)
{
    if (! samplesLoaded || requestedClick == 0 || buffer == nullptr)
        return;

    auto* source = requestedClick == 1 ? downbeatSource.get() : beatSource.get();
    auto* reader = source->getAudioFormatReader();
    if (reader == nullptr)
        return;

    if (requestedClick != playingClick)
    {
        playPosition = 0;
        source->setNextReadPosition (0);
    }

    const int numSamples = buffer->getNumSamples();
    const int numChannels = buffer->getNumChannels();
    const auto framesLeft = reader->lengthInSamples - (juce::int64) playPosition;
    const int len = (int) juce::jmin (framesLeft, (juce::int64) numSamples);
    if (len <= 0 || numChannels <= 0)
        return;

    // Only a block longer than the one announced to prepareToPlay() gets here, and only once:
    // the buffer keeps its largest size afterwards.
    if (scratchBuffer.getNumSamples() < len)
        scratchBuffer.setSize (numChannels, len, false, false, true);
    scratchBuffer.clear();

    // The source's read position always equals playPosition here: it starts at 0 with the
    // click and both advance by `len` per block.
    source->getNextAudioBlock (juce::AudioSourceChannelInfo (&scratchBuffer, 0, len));

    for (int channel = 0; channel < numChannels; ++channel)
        buffer->copyFrom (channel, 0, scratchBuffer, 0, 0, len);

    buffer->applyGain (0, numSamples, gain.load (std::memory_order_relaxed));

    playPosition += len;
    playingClick = requestedClick;
}
