// The main component as the audio device sees it: the update tick hands the metronome deck's
// beat to the audio callback, which turns changes into clicks of the shipped samples. Driven
// block by block with the device shut down, so only the test calls the audio source.

#include "AllocationCounter.h"
#include "AudioTestSupport.h"
#include "OutputsTestSupport.h"
#include "TestEnvironment.h"
#include "main/MainComponent.h"

#include <gtest/gtest.h>

namespace
{
constexpr int blockSize = 256;

class AudioPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zvtest::clearTemporaryHome();
        zvtest::writeSettingsFile (zvtest::testSettings());
        main = std::make_unique<MainComponent>();
        main->shutdownAudio();
        main->prepareToPlay (blockSize, 48000.0);

        downbeat =
            zvtest::readFirstChannel (Metronome::sampleFileBesideExecutable ("downbeat.wav"));
        beat = zvtest::readFirstChannel (Metronome::sampleFileBesideExecutable ("beat.wav"));
        ASSERT_GT (downbeat.size(), (size_t) blockSize * 3);
        ASSERT_GT (beat.size(), (size_t) blockSize * 3);
    }

    void TearDown() override { main.reset(); }

    /** Writes `beatValue` into deck `deckNumber`'s record and runs one update tick. */
    void tickWithBeat (int deckNumber, int beatValue)
    {
        Deck d;
        d.deck = deckNumber;
        d.beat = beatValue;
        main->getDeckRecords().write (deckNumber - 1, d);
        main->timerCallback();
    }

    /** One audio callback into a buffer full of garbage (the source must clear it first). */
    juce::AudioBuffer<float> render()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.3f, blockSize);
        main->getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
        return buffer;
    }

    /** Empty when both channels hold frames [start, start + blockSize) of `sample` (or silence
        when `sample` is null) times `gain`. */
    static std::string compare (const juce::AudioBuffer<float>& buffer,
                                const std::vector<float>* sample, int start, float gain = 1.0f)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const size_t frame = (size_t) (start + i);
                const float want =
                    sample != nullptr && frame < sample->size() ? (*sample)[frame] * gain : 0.0f;
                if (std::abs (buffer.getSample (c, i) - want) > 1.0e-7f)
                    return "channel " + std::to_string (c) + " sample " + std::to_string (i)
                           + ": got " + std::to_string (buffer.getSample (c, i)) + ", expected "
                           + std::to_string (want);
            }
        return {};
    }

    std::unique_ptr<MainComponent> main;
    std::vector<float> downbeat, beat;
};

TEST_F (AudioPathTest, NoMetronomeDeckMeansSilenceWhateverTheDecksDo)
{
    for (int value : { 1, 2, 3, 4, 1 })
    {
        for (int deck = 1; deck <= 4; ++deck)
            tickWithBeat (deck, value);
        EXPECT_EQ (compare (render(), nullptr, 0), "") << "beat " << value;
    }
    EXPECT_EQ (main->getBeatToPlay(), 0);
}

TEST_F (AudioPathTest, BeatChangesOfTheSelectedDeckBecomeClicks)
{
    main->getMinideck (1).onMetronomeSelected (2);

    struct Step
    {
        int deck, beat;
        const std::vector<float>* click;
        int startFrame;
        const char* why;
    };
    const std::vector<Step> steps {
        { 2, 1, &downbeat, 0, "beat 1 starts the downbeat" },
        { 1, 3, &downbeat, 256, "another deck's beat changes nothing" },
        { 2, 0, &downbeat, 512, "0 leaves the click playing" },
        { 2, 1, &downbeat, 768, "1 again after 0 is the same click: no new downbeat" },
        { 2, 2, &beat, 0, "beat 2 cuts to the beat sample" },
        { 2, 257, &downbeat, 0, "257 acts as 1" },
        { 2, 5, &downbeat, 256, "5 starts nothing" },
        { 2, -1, &downbeat, 512, "-1 (255 in 8 bits) starts nothing" },
        { 2, 3, &beat, 0, "3 starts a beat click" },
        { 2, 4, &beat, 0, "4 after 3 starts the beat sample again" },
        { 2, 4, &beat, 256, "a held beat plays on" },
    };

    for (const auto& step : steps)
    {
        tickWithBeat (step.deck, step.beat);
        EXPECT_EQ (compare (render(), step.click, step.startFrame), "") << step.why;
    }
}

TEST_F (AudioPathTest, HeldBeatPlaysOneClickThenSilence)
{
    main->getMinideck (0).onMetronomeSelected (1);
    const int blocksInClick = (int) (beat.size() + blockSize - 1) / blockSize;

    for (int block = 0; block < blocksInClick + 5; ++block)
    {
        tickWithBeat (1, 3);
        const auto* expected = block < blocksInClick ? &beat : nullptr;
        EXPECT_EQ (compare (render(), expected, block * blockSize), "") << "block " << block;
    }
}

TEST_F (AudioPathTest, GainFromTheSettingsScalesTheClicks)
{
    main->getMinideck (0).onMetronomeSelected (1);

    for (double gain : { 0.5, 0.0, 1.0 })
    {
        SCOPED_TRACE (gain);
        auto s = main->getSettings();
        s.mtGain = gain;
        main->applySettings (s);

        tickWithBeat (1, 1);
        EXPECT_EQ (compare (render(), &downbeat, 0, (float) gain), "");
        tickWithBeat (1, 2);
        EXPECT_EQ (compare (render(), &beat, 0, (float) gain), "");
    }
}
} // namespace

namespace
{
TEST_F (AudioPathTest, TheAudioCallbackNeverAllocates)
{
    main->getMinideck (0).onMetronomeSelected (1);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const juce::AudioSourceChannelInfo info (buffer);

    std::size_t allocations = 0;
    for (int block = 0; block < 200; ++block)
    {
        tickWithBeat (1, 1 + (block / 3) % 4); // the tick runs on the message thread: not counted

        zvtest::ScopedAllocationCounter counter;
        main->getNextAudioBlock (info);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0u);
}
} // namespace
