// The metronome in real time: a JACK server with the dummy backend (its own server name, so
// parallel runs do not meet), the main component's audio device opened on it from the settings
// file, and an independent JACK client (jack_record.py, python3-jack-client) recording the
// component's two outputs while the metronome deck's beat changes.
//
// Checked: one click per beat change, each an exact copy of the right sample (downbeat on 1,
// beat on 2-4) starting at the first frame of an audio block, on both outputs. Reported: the
// delay from writing the beat into the deck records to the block that starts the click, which
// is up to one 14 ms tick plus one audio block.

#include "AudioTestSupport.h"
#include "JackDummyServer.h"
#include "OutputsTestSupport.h"
#include "TestEnvironment.h"
#include "main/MainComponent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace
{
constexpr int sampleRate = 48000;
constexpr int period = 256;

double monotonicSeconds()
{
    // steady_clock is CLOCK_MONOTONIC, the clock of Python's time.monotonic() in the recorder.
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<float> readFloats (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    std::vector<float> values (data.getSize() / sizeof (float));
    std::memcpy (values.data(), data.getData(), values.size() * sizeof (float));
    return values;
}

/** One process cycle of the recorder: where it starts in the recording and when it ran. */
struct Cycle
{
    size_t firstSample;
    double monotonic;
};

std::vector<Cycle> readCycles (const juce::File& file)
{
    std::vector<Cycle> cycles;
    std::ifstream in (file.getFullPathName().toStdString());
    juce::int64 frameTime;
    double monotonic;
    size_t frames, position = 0;
    while (in >> frameTime >> monotonic >> frames)
    {
        cycles.push_back ({ position, monotonic });
        position += frames;
    }
    return cycles;
}

/** Whether `recording` holds `sample` exactly from `start` on. */
bool holdsSampleAt (const std::vector<float>& recording, size_t start,
                    const std::vector<float>& sample)
{
    if (start + sample.size() > recording.size())
        return false;
    for (size_t i = 0; i < sample.size(); ++i)
        if (std::abs (recording[start + i] - sample[i]) > 1.0e-6f)
            return false;
    return true;
}

class MetronomeJackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zvtest::clearTemporaryHome();
        folder = zvtest::temporaryHome().getChildFile ("jack");
        folder.createDirectory();
        ASSERT_TRUE (server.start()) << server.log();
    }

    void TearDown() override
    {
        main.reset();
        recorder.reset();
        server.stop();
    }

    /** The main component, its device opened on the server's "system" output from the
        settings file. */
    void startMain()
    {
        auto settings = zvtest::testSettings();
        settings.audioDevice = "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                               "audioInputDeviceName=\"\""
                               " audioDeviceRate=\"48000\" audioDeviceBufferSize=\"256\"/>";
        zvtest::writeSettingsFile (settings);
        main = std::make_unique<MainComponent>();
    }

    /** Starts recording the component's two outputs. */
    void startRecorder()
    {
        recorder = std::make_unique<zvtest::ChildProcessGuard> (
            juce::StringArray {
                "/usr/bin/python3",
                zvtest::outputsTestScripts().getChildFile ("jack_record.py").getFullPathName(),
                server.getName(), folder.getFullPathName(), "JUCEJack:out_1", "JUCEJack:out_2",
                "60" },
            folder.getChildFile ("recorder.log"));
        ASSERT_TRUE (
            zvtest::pumpUntil (
                [&] { return folder.getChildFile ("ready").exists() || ! recorder->isRunning(); },
                30000)
            && folder.getChildFile ("ready").exists())
            << folder.getChildFile ("recorder.log").loadFileAsString();
    }

    /** Writes each of `beats` as deck 1's beat, 400 ms apart; returns the times written. */
    std::vector<double> playBeats (const std::vector<int>& beats)
    {
        std::vector<double> changeTimes;
        for (int value : beats)
        {
            Deck d;
            d.deck = 1;
            d.beat = value;
            main->getDeckRecords().write (0, d);
            changeTimes.push_back (monotonicSeconds());
            zvtest::pumpFor (400);
        }
        return changeTimes;
    }

    void stopRecorder()
    {
        folder.getChildFile ("stop").create();
        ASSERT_TRUE (
            zvtest::pumpUntil ([&] { return folder.getChildFile ("done").exists(); }, 30000))
            << folder.getChildFile ("recorder.log").loadFileAsString();
    }

    // Every cycle is waited for: on a busy machine the recorder (or the program) would otherwise
    // miss cycles, and a click whose first block was missed is heard starting mid-block.
    zvtest::JackDummyServer server { "metronome", { 2, sampleRate, period, true } };
    juce::File folder;
    std::unique_ptr<zvtest::ChildProcessGuard> recorder;
    std::unique_ptr<MainComponent> main;
};

TEST_F (MetronomeJackTest, BeatChangesAreHeardAsClicksOnTheJackOutput)
{
    startMain();

    auto* device = main->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getTypeName(), "JACK");
    ASSERT_TRUE (device->isPlaying());
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), period);

    ASSERT_NO_FATAL_FAILURE (startRecorder());

    // The running component: its own 14 ms timer moves the beat to the audio thread.
    main->getMinideck (0).onMetronomeSelected (1);
    zvtest::pumpFor (300);

    const std::vector<int> beats { 1, 2, 3, 4, 1, 2 };
    const auto changeTimes = playBeats (beats);
    ASSERT_NO_FATAL_FAILURE (stopRecorder());

    const auto left = readFloats (folder.getChildFile ("channel1.f32"));
    const auto right = readFloats (folder.getChildFile ("channel2.f32"));
    const auto cycles = readCycles (folder.getChildFile ("blocks.txt"));
    ASSERT_EQ (left.size(), right.size());
    ASSERT_FALSE (cycles.empty());

    const auto downbeat =
        zvtest::readFirstChannel (Metronome::sampleFileBesideExecutable ("downbeat.wav"));
    const auto beat = zvtest::readFirstChannel (Metronome::sampleFileBesideExecutable ("beat.wav"));

    // Click onsets: sound after at least 50 ms of silence (no click is silent that long inside).
    constexpr float quiet = 1.0e-4f;
    constexpr size_t silence = sampleRate / 20;
    std::vector<size_t> onsets;
    size_t quietRun = silence;
    for (size_t i = 0; i < left.size(); ++i)
    {
        if (std::abs (left[i]) <= quiet)
            ++quietRun;
        else
        {
            if (quietRun >= silence)
                onsets.push_back (i);
            quietRun = 0;
        }
    }
    ASSERT_EQ (onsets.size(), beats.size())
        << "clicks heard in " << left.size() << " recorded frames";

    for (size_t n = 0; n < onsets.size(); ++n)
    {
        SCOPED_TRACE ("click " + std::to_string (n + 1) + ", beat " + std::to_string (beats[n]));

        // The cycle the click starts in; the click fills it from its first frame.
        auto cycle = std::upper_bound (cycles.begin(), cycles.end(), onsets[n],
                                       [] (size_t i, const Cycle& c) { return i < c.firstSample; })
                     - 1;
        const size_t start = cycle->firstSample;

        const bool isDownbeat = holdsSampleAt (left, start, downbeat);
        const bool isBeat = holdsSampleAt (left, start, beat);
        EXPECT_EQ (isDownbeat, beats[n] == 1);
        EXPECT_EQ (isBeat, beats[n] != 1);
        EXPECT_TRUE (std::equal (left.begin() + (long) start,
                                 left.begin() + (long) (start + downbeat.size()),
                                 right.begin() + (long) start))
            << "both outputs carry the click";

        const auto& sample = isDownbeat ? downbeat : beat;
        std::vector<float> heard (left.begin() + (long) start,
                                  left.begin() + (long) (start + sample.size()));
        const double delayMs = 1000.0 * (cycle->monotonic - changeTimes[n]);
        std::cout << "beat " << beats[n] << ": " << (isDownbeat ? "downbeat" : "beat")
                  << " click, peak " << zvtest::peak (heard) << ", " << delayMs
                  << " ms after the beat changed" << std::endl;
        ::testing::Test::RecordProperty ("delay_ms_click_" + std::to_string (n + 1),
                                         std::to_string (delayMs));

        // Only a sanity bound for matching clicks to changes, not a timing requirement.
        EXPECT_GT (delayMs, -1.0);
        EXPECT_LT (delayMs, 400.0);
    }
}

TEST_F (MetronomeJackTest, AGainTypedAs1e300IsPlayedAsFourAndNoSampleLeavesPlusMinusFour)
{
    startMain();
    ASSERT_NE (main->deviceManager.getCurrentAudioDevice(), nullptr);
    ASSERT_NO_FATAL_FAILURE (startRecorder());

    // Typed into the settings window's box and confirmed, as a user does.
    main->openSettingsWindow();
    auto& gainBox = main->getSettingsWindow()->content->gainEditor;
    gainBox.setText ("1e300", false);
    ASSERT_TRUE (gainBox.onReturnKey != nullptr);
    gainBox.onReturnKey();
    EXPECT_EQ (gainBox.getText(), "4") << "the box shows the gain in use";
    EXPECT_EQ (main->getSettings().mtGain, 4.0);

    main->getMinideck (0).onMetronomeSelected (1);
    zvtest::pumpFor (300);
    const std::vector<int> beats { 1, 2, 3, 4 };
    playBeats (beats);
    ASSERT_NO_FATAL_FAILURE (stopRecorder());

    const auto left = readFloats (folder.getChildFile ("channel1.f32"));
    const auto right = readFloats (folder.getChildFile ("channel2.f32"));
    ASSERT_FALSE (left.empty());
    size_t outside = 0;
    float loudest = 0.0f;
    for (const auto* channel : { &left, &right })
        for (float v : *channel)
        {
            if (! std::isfinite (v) || v < -4.0f || v > 4.0f)
                ++outside;
            else
                loudest = std::max (loudest, std::abs (v));
        }
    EXPECT_EQ (outside, 0u) << "samples that are not finite or outside [-4, 4]";

    // The clicks are heard, at four times the samples' own level.
    const auto downbeat =
        zvtest::readFirstChannel (Metronome::sampleFileBesideExecutable ("downbeat.wav"));
    const auto beat = zvtest::readFirstChannel (Metronome::sampleFileBesideExecutable ("beat.wav"));
    EXPECT_NEAR (loudest, 4.0f * std::max (zvtest::peak (downbeat), zvtest::peak (beat)), 1.0e-4f);
}
} // namespace
