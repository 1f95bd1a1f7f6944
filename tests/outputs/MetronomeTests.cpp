// The metronome on its own, driven block by block with test-made samples whose every frame says
// which sample it comes from and where: downbeat frame i holds +(i + 1) / 4096, beat frame i
// holds -(i + 1) / 4096. A rendered block therefore shows exactly which click played from which
// frame, and whether anything of a cut-off click was left over.

#include "AllocationCounter.h"
#include "AudioTestSupport.h"
#include "TestEnvironment.h"
#include "outputs/Metronome.h"

#include <gtest/gtest.h>

namespace
{
// Each test click is 600 frames, so with 256-frame blocks it fills blocks starting at frames 0 and
// 256, then frames 512..599 of a third block, whose last 168 frames must be silent.
constexpr int sampleLength = 600;
constexpr int blockSize = 256;

// Frames past the sample's end count as silence, which lets one expected block cover a click's
// tail and the zeros after it. Frame 0 is 1/4096 rather than 0, so a click's first frame differs
// from silence, and the sign tells the downbeat from the beat.
float frameValue (char kind, int frame)
{
    if (kind == '-' || frame >= sampleLength)
        return 0.0f;
    const float magnitude = (float) (frame + 1) / 4096.0f;
    return kind == 'D' ? magnitude : -magnitude;
}

std::vector<float> marked (char kind)
{
    // Every value stays below 600/4096 in magnitude, well inside the range a WAV file can hold.
    std::vector<float> values (sampleLength);
    for (int i = 0; i < sampleLength; ++i)
        values[(size_t) i] = frameValue (kind, i);
    return values;
}

/** Expected content of one block: click 'D' (downbeat), 'B' (beat) or '-' (silence), and the
    sample frame the block starts at. */
struct Expected
{
    // 'D', 'B' or '-', the same letters frameValue reads.
    char kind;
    // Ignored for '-'; for a click, block frame i must hold sample frame startFrame + i.
    int startFrame;
};

/** Returns an empty string when every channel of `buffer` holds exactly the expected frames
    scaled by `gain`, otherwise a description of the first difference. */
std::string compare (const juce::AudioBuffer<float>& buffer, Expected expected, float gain = 1.0f)
{
    // The comparison is exact, with no tolerance, so a click that starts one frame late or leaves
    // a single stray frame fails.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float want = frameValue (expected.kind, expected.startFrame + i) * gain;
            const float got = buffer.getSample (channel, i);
            if (got != want)
                return "channel " + std::to_string (channel) + " sample " + std::to_string (i)
                       + ": got " + std::to_string (got) + ", expected " + std::to_string (want);
        }
    // An empty result is what the tests expect, so a failing EXPECT_EQ prints where the first
    // difference is.
    return {};
}

class MetronomeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = zvtest::temporaryHome().getChildFile ("metronome-samples");
        folder.createDirectory();
        // Both samples are mono here; a test may overwrite them before building its Metronome.
        ASSERT_TRUE (zvtest::writeWav (beatFile(), { marked ('B') }));
        ASSERT_TRUE (zvtest::writeWav (downbeatFile(), { marked ('D') }));
    }

    // Clears the folder so a later test never reads a stereo sample left by another test.
    void TearDown() override { folder.deleteRecursively(); }

    juce::File beatFile() const { return folder.getChildFile ("beat.wav"); }
    juce::File downbeatFile() const { return folder.getChildFile ("downbeat.wav"); }

    /** One audio callback as the main component makes it: a cleared buffer, then the metronome. */
    static juce::AudioBuffer<float> render (Metronome& metronome, juce::uint8 request,
                                            int channels = 2, int samples = blockSize)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        // Clearing first means any frame the metronome does not write reads as 0, which is what
        // '-' and the tail of a click expect.
        buffer.clear();
        // The request is set before every block, so holding a value means sending it again on each
        // render.
        metronome.requestedClick = request;
        metronome.getNextAudioBlock (&buffer);
        return buffer;
    }

    juce::File folder;
};

struct SequenceCase
{
    const char* name;
    // Must be as long as blocks, because both vectors are indexed by the same block number.
    std::vector<juce::uint8> requests; // requestedClick per block
    std::vector<Expected> blocks;
};

TEST_F (MetronomeTest, ClickSequencesPlayFromTheFirstFrameOfTheRightSample)
{
    // Worked case: holding 2 for five blocks gives the beat sample from frames 0, 256 and 512,
    // then silence, because a repeated value never restarts the click. Only a different value,
    // such as 4 then 1, starts a new click.
    const std::vector<SequenceCase> cases {
        { "bar 1 2 3 4 1",
          { 1, 2, 3, 4, 1 },
          { { 'D', 0 }, { 'B', 0 }, { 'B', 0 }, { 'B', 0 }, { 'D', 0 } } },
        { "held beat plays one click",
          { 2, 2, 2, 2, 2 },
          { { 'B', 0 }, { 'B', 256 }, { 'B', 512 }, { '-', 0 }, { '-', 0 } } },
        { "change mid-click cuts to the new click",
          { 1, 1, 2, 2, 2, 2 },
          { { 'D', 0 }, { 'D', 256 }, { 'B', 0 }, { 'B', 256 }, { 'B', 512 }, { '-', 0 } } },
        { "ended click waits for a different value",
          { 4, 4, 4, 4, 1 },
          { { 'B', 0 }, { 'B', 256 }, { 'B', 512 }, { '-', 0 }, { 'D', 0 } } },
        { "nothing requested", { 0, 0 }, { { '-', 0 }, { '-', 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new metronome for each case, so no click carries over from the case before.
        Metronome metronome (beatFile(), downbeatFile());
        ASSERT_TRUE (metronome.hasSamples());
        metronome.prepareToPlay (blockSize, 48000.0);

        for (size_t block = 0; block < c.requests.size(); ++block)
            EXPECT_EQ (compare (render (metronome, c.requests[block]), c.blocks[block]), "")
                << "block " << block;
    }
}

TEST_F (MetronomeTest, EveryOutputChannelCarriesTheLeftChannelOfAStereoSample)
{
    // Right channel: a constant that would show up on any output that carried it.
    ASSERT_TRUE (
        zvtest::writeWav (beatFile(), { marked ('B'), std::vector<float> (sampleLength, 0.75f) }));
    ASSERT_TRUE (zvtest::writeWav (downbeatFile(),
                                   { marked ('D'), std::vector<float> (sampleLength, 0.75f) }));

    // Three output channels are more than the sample's two, so the third output also has to carry
    // the left channel.
    for (int channels : { 1, 2, 3 })
    {
        SCOPED_TRACE (channels);
        Metronome metronome (beatFile(), downbeatFile());
        metronome.prepareToPlay (blockSize, 48000.0);
        EXPECT_EQ (compare (render (metronome, 1, channels), { 'D', 0 }), "");
        EXPECT_EQ (compare (render (metronome, 3, channels), { 'B', 0 }), "");
        // The same request again continues the click from frame 256 instead of restarting it.
        EXPECT_EQ (compare (render (metronome, 3, channels), { 'B', 256 }), "");
    }
}

TEST_F (MetronomeTest, GainScalesTheClick)
{
    // A gain of 0 must give exact zeros, and a gain of 2 must double each frame exactly.
    for (float gain : { 0.0f, 0.5f, 2.0f })
    {
        SCOPED_TRACE (gain);
        Metronome metronome (beatFile(), downbeatFile());
        metronome.prepareToPlay (blockSize, 48000.0);
        metronome.gain = gain;
        EXPECT_EQ (compare (render (metronome, 1), { 'D', 0 }, gain), "");
        EXPECT_EQ (compare (render (metronome, 2), { 'B', 0 }, gain), "");
    }
}

TEST_F (MetronomeTest, BlocksOfOtherSizesThanPreparedStillPlayTheWholeClick)
{
    Metronome metronome (beatFile(), downbeatFile());
    metronome.prepareToPlay (blockSize, 48000.0);

    // Larger than prepared: the scratch buffer grows inside the callback.
    EXPECT_EQ (compare (render (metronome, 1, 1, 1024), { 'D', 0 }), "");
    // Smaller afterwards, and a click started without prepareToPlay's size.
    EXPECT_EQ (compare (render (metronome, 2, 2, 100), { 'B', 0 }), "");
    // Two 100-frame blocks with the same request continue the beat at frame 100.
    EXPECT_EQ (compare (render (metronome, 2, 2, 100), { 'B', 100 }), "");

    // No prepareToPlay call at all: the first click must still play whole.
    Metronome unprepared (beatFile(), downbeatFile());
    EXPECT_EQ (compare (render (unprepared, 1), { 'D', 0 }), "");
}

TEST_F (MetronomeTest, MissingOrUnreadableSamplesGiveSilence)
{
    // The four bad inputs: a missing file, a directory, a text file and an empty file.
    const auto missing = folder.getChildFile ("missing.wav");
    const auto directory = folder.getChildFile ("a-folder.wav");
    ASSERT_TRUE (directory.createDirectory());
    const auto text = folder.getChildFile ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("this is not audio"));
    const auto empty = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (empty.create());

    const std::vector<std::pair<juce::File, juce::File>> cases {
        { missing, downbeatFile() },   { beatFile(), missing }, { missing, missing },
        { directory, downbeatFile() }, { beatFile(), text },    { empty, downbeatFile() },
    };

    for (const auto& [beat, downbeat] : cases)
    {
        SCOPED_TRACE ((beat.getFileName() + " / " + downbeat.getFileName()).toStdString());
        Metronome metronome (beat, downbeat);
        // One bad file is enough for hasSamples to be false, and then every request renders
        // silence.
        EXPECT_FALSE (metronome.hasSamples());
        metronome.prepareToPlay (blockSize, 48000.0);
        for (juce::uint8 request : { 1, 2, 1, 4 })
            EXPECT_EQ (compare (render (metronome, request), { '-', 0 }), "");
    }
}

TEST_F (MetronomeTest, PreparedBlocksNeverAllocate)
{
    {
        zvtest::ScopedAllocationCounter counter;
        // The volatile pointer keeps this allocation from being optimised away, so the check
        // proves the counter really sees mallocs.
        auto* volatile probe = std::malloc (16);
        std::free (probe);
        ASSERT_GT (counter.count(), 0u) << "the allocation counter is not in effect";
    }

    Metronome metronome (beatFile(), downbeatFile());
    metronome.prepareToPlay (blockSize, 48000.0);
    juce::AudioBuffer<float> buffer (2, blockSize);

    zvtest::ScopedAllocationCounter counter;
    for (int block = 0; block < 200; ++block)
    {
        buffer.clear();
        // (block / 3) % 4 + 1 gives 1,1,1,2,2,2,3,... so each value is held for three blocks. That
        // covers starting a click, continuing it and cutting it over, all under the allocation
        // counter.
        metronome.requestedClick = (juce::uint8) (1 + (block / 3) % 4);
        metronome.gain = 0.5f;
        metronome.getNextAudioBlock (&buffer);
    }
    EXPECT_EQ (counter.count(), 0u);
}

TEST (ShippedClickSamples, AreFoundBesideTheExecutableAndSoundDifferent)
{
    // Default-constructed, it loads the shipped samples from beside the executable.
    Metronome metronome;
    ASSERT_TRUE (metronome.hasSamples())
        << Metronome::sampleFileBesideExecutable ("beat.wav").getFullPathName();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (auto name : { "beat.wav", "downbeat.wav" })
    {
        SCOPED_TRACE (name);
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (Metronome::sampleFileBesideExecutable (name)));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        // For example, 2880 samples at 48000 Hz gives 60 ms, inside the 50 to 80 ms range allowed.
        const double ms = 1000.0 * (double) reader->lengthInSamples / reader->sampleRate;
        EXPECT_GE (ms, 50.0);
        EXPECT_LE (ms, 80.0);
    }

    const auto beat = zvtest::readFirstChannel (Metronome::sampleFileBesideExecutable ("beat.wav"));
    const auto downbeat =
        zvtest::readFirstChannel (Metronome::sampleFileBesideExecutable ("downbeat.wav"));

    // Louder downbeat...
    EXPECT_GT (zvtest::peak (downbeat), 1.5f * zvtest::peak (beat));
    EXPECT_LE (zvtest::peak (downbeat), 1.0f);

    // ...and brighter: more sign changes per second.
    auto crossingsPerSecond = [] (const std::vector<float>& v)
    {
        // A crossing is a change between negative and non-negative values. Dividing by the length
        // scales the count to one second, so samples of different lengths compare fairly.
        int crossings = 0;
        for (size_t i = 1; i < v.size(); ++i)
            crossings += (v[i - 1] < 0.0f) != (v[i] < 0.0f);
        return crossings * 48000.0 / (double) v.size();
    };
    EXPECT_GT (crossingsPerSecond (downbeat), 1.5 * crossingsPerSecond (beat));
}
} // namespace
