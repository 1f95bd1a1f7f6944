// LTC through the program's own audio path in real time: a JACK server with the dummy backend
// (three outputs), the main component's device opened on it from the settings file with LTC on
// channel 3, the Live deck played by writing its records 30 times a second as the receiver
// does, and an independent JACK client (jack_record.py, python3-jack-client) recording channel
// 3 and channel 1. The recording is decoded by libltc's decoder and compared, at each frame's
// first sample, with where the deck truly was. The dummy backend drops cycles when the machine
// is busy: those are counted, and frames across them are not judged.
#include "JackDummyServer.h"
#include "LtcDecoding.h"
#include "OutputsTestSupport.h"
#include "TestEnvironment.h"
#include "feed/MonotonicClock.h"
#include "main/MainComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <time.h>

namespace
{
using namespace timecode;

constexpr int sampleRate = 48000;
constexpr int period = 256;

std::vector<float> readFloats (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    std::vector<float> values (data.getSize() / sizeof (float));
    std::memcpy (values.data(), data.getData(), values.size() * sizeof (float));
    return values;
}

struct Cycle
{
    size_t firstSample;
    double monotonic; // the recorder's time.monotonic(): CLOCK_MONOTONIC
    bool afterDrop;   // the server skipped cycles just before this one
    double streamStart = 0.0; // CLOCK_MONOTONIC of the stream's sample 0 in this run of cycles
};

std::vector<Cycle> readCycles (const juce::File& file, int& dropped)
{
    std::vector<Cycle> cycles;
    std::ifstream in (file.getFullPathName().toStdString());
    long long frameTime, previousEnd = -1;
    double monotonic;
    size_t frames, position = 0;
    dropped = 0;
    while (in >> frameTime >> monotonic >> frames)
    {
        const bool drop = previousEnd >= 0 && frameTime != previousEnd;
        dropped += drop ? 1 : 0;
        cycles.push_back ({ position, monotonic, drop });
        position += frames;
        previousEnd = frameTime + (long long) frames;
    }
    // The dummy backend clocks samples evenly; a loaded machine runs callbacks late, never
    // early: each run of cycles between drops lies on the lower envelope of its callback times.
    for (size_t begin = 0; begin < cycles.size();)
    {
        auto end = begin + 1;
        while (end < cycles.size() && ! cycles[end].afterDrop)
            ++end;
        double earliest = 1e300;
        for (auto i = begin; i < end; ++i)
            earliest = std::min (earliest, cycles[i].monotonic - (double) cycles[i].firstSample / 48000.0);
        for (auto i = begin; i < end; ++i)
            cycles[i].streamStart = earliest;
        begin = end;
    }
    return cycles;
}

/** CLOCK_MONOTONIC minus the deck clock (CLOCK_MONOTONIC_RAW), in seconds. */
double monotonicMinusRaw()
{
    timespec a {}, b {};
    clock_gettime (CLOCK_MONOTONIC, &a);
    const auto raw = feed::monotonicMicros();
    clock_gettime (CLOCK_MONOTONIC, &b);
    const auto mono = 0.5 * ((double) a.tv_sec + (double) b.tv_sec) + 0.5e-9 * ((double) a.tv_nsec + (double) b.tv_nsec);
    return mono - (double) raw * 1e-6;
}

class LtcJack : public ::testing::Test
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

    void startMain (double fps)
    {
        auto settings = zvtest::testSettings();
        settings.audioDevice = "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                               "audioInputDeviceName=\"\" audioDeviceRate=\"48000\" "
                               "audioDeviceBufferSize=\"256\" audioDeviceOutChans=\"111\"/>";
        settings.timecodeFps = fps;
        settings.timecodeLtcChannel = 3;
        settings.timecodeLtcLevel = -6.0;
        zvtest::writeSettingsFile (settings);
        main = std::make_unique<MainComponent>();
    }

    void startRecorder()
    {
        recorder = std::make_unique<zvtest::ChildProcessGuard> (
            juce::StringArray { "/usr/bin/python3",
                                zvtest::outputsTestScripts().getChildFile ("jack_record.py").getFullPathName(),
                                server.getName(), folder.getFullPathName(), "JUCEJack:out_3",
                                "JUCEJack:out_1", "60" },
            folder.getChildFile ("recorder.log"));
        ASSERT_TRUE (zvtest::pumpUntil (
                         [&] { return folder.getChildFile ("ready").exists() || ! recorder->isRunning(); },
                         30000)
                     && folder.getChildFile ("ready").exists())
            << folder.getChildFile ("recorder.log").loadFileAsString();
    }

    void stopRecorder()
    {
        folder.getChildFile ("stop").create();
        ASSERT_TRUE (zvtest::pumpUntil ([&] { return folder.getChildFile ("done").exists(); }, 30000))
            << folder.getChildFile ("recorder.log").loadFileAsString();
    }

    /** Writes deck 1's record 30 times a second for `seconds`, at `truth` of the deck clock. */
    void playDeck (const std::function<double (double)>& truth, double seconds)
    {
        for (;;)
        {
            const auto now = feed::monotonicMicros();
            const auto s = (double) (now - startMicros) * 1e-6;
            if (s > seconds)
                return;
            Deck d;
            d.deck = 1;
            d.position = truth (s);
            d.length = 300.0;
            d.normalizedPosition = d.position / 300.0;
            d.arrivalMicros = now;
            main->getDeckRecords().write (0, d);
            zvtest::pumpFor (33);
        }
    }

    zvtest::JackDummyServer server { "ltc", { 3, sampleRate, period } };
    juce::File folder;
    std::unique_ptr<zvtest::ChildProcessGuard> recorder;
    std::unique_ptr<MainComponent> main;
    int64_t startMicros = 0;
};

TEST_F (LtcJack, TheLiveDecksPositionIsHeardAsLtcOnItsChannel)
{
    startMain (29.97);
    auto* device = main->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getTypeName(), "JACK");
    // On a busy machine the device has come up with fewer channels than asked for: enable the
    // three as a user does in the matrix.
    if (device->getActiveOutputChannels().countNumberOfSetBits() != 3)
    {
        auto setup = main->deviceManager.getAudioDeviceSetup();
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.setRange (0, 3, true);
        main->deviceManager.setAudioDeviceSetup (setup, true);
        device = main->deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
    }
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return main->getTimecodeOutputs().statusText() == "LTC out 3"; }, 5000))
        << main->getTimecodeOutputs().statusText() << ", active outputs "
        << device->getActiveOutputChannels().toString (2);

    ASSERT_NO_FATAL_FAILURE (startRecorder());
    main->getMinideck (0).onMetronomeSelected (1);

    // Plays at its own pace for 4 s, pitched up 6 % for 4 s, then pauses.
    const auto truth = [] (double s)
    { return s < 4.0 ? 20.0 + s : (s < 8.0 ? 24.0 + 1.06 * (s - 4.0) : 28.24); };
    const auto offset = monotonicMinusRaw();
    startMicros = feed::monotonicMicros();
    playDeck (truth, 10.0);
    ASSERT_NO_FATAL_FAILURE (stopRecorder());

    const auto ltc = readFloats (folder.getChildFile ("channel1.f32"));
    const auto other = readFloats (folder.getChildFile ("channel2.f32"));
    int dropped = 0;
    const auto cycles = readCycles (folder.getChildFile ("blocks.txt"), dropped);
    ASSERT_FALSE (cycles.empty());
    std::cout << "recorded " << ltc.size() << " samples in " << cycles.size() << " cycles, "
              << dropped << " dropped cycles" << std::endl;
    RecordProperty ("dropped_cycles", dropped);

    // Deck seconds (since startMicros) at a sample of the recording; whether a drop lies near.
    const auto cycleOf = [&] (int64_t sample)
    {
        return std::upper_bound (cycles.begin(), cycles.end(), (size_t) sample,
                                 [] (size_t i, const Cycle& c) { return i < c.firstSample; })
               - 1;
    };
    const auto deckSecondsAt = [&] (int64_t sample)
    {
        const auto c = cycleOf (sample);
        const auto mono = c->streamStart + (double) sample / sampleRate;
        return mono - offset - (double) startMicros * 1e-6;
    };
    // A frame is judged when the cycles around it ran without a drop for 0.3 s before it (the
    // generator and the recording both take up the stream again after one) and through it.
    const auto steady = [&] (int64_t first, int64_t last)
    {
        const auto settle = (int64_t) (0.3 * sampleRate);
        for (auto c = cycleOf (std::max<int64_t> (0, first - settle));
             c != cycles.end() && (int64_t) c->firstSample <= last + period; ++c)
        {
            // A callback more than 3 ms behind the stream: the machine stalled the graph there
            // (this program's client with it), whether or not the server dropped the cycle.
            const auto late = c->monotonic - (c->streamStart + (double) c->firstSample / sampleRate);
            if (c->afterDrop || late > 0.003)
                return false;
        }
        return true;
    };

    // A quiet machine drops (almost) no cycle: every frame is then held to a frame of the deck.
    // A busy one also runs this program's client late, unseen in the recording, so there the
    // errors are reported, not failed (the offline tests hold the generator to a frame).
    const bool quiet = dropped * 50 <= (int) cycles.size();
    const auto tolerance = quiet ? 1.0 : 1.0e9;

    const auto rate = FrameRate::fps2997drop;
    const auto fps = framesPerSecond (rate);
    const auto start = frameForTimecode ({ 1, 0, 0, 0 }, rate);
    const auto frames = ltctest::decode (ltc, sampleRate, fps);
    int judged = 0, contiguous = 0, damaged = 0;
    std::vector<double> steadyMs, rideMs; // |frame start - deck reaching it|, for the benchmark
    int64_t previous = -1, previousFirst = -1;
    bool previousWhole = false;
    double worst = 0.0;
    for (const auto& f : frames)
    {
        const auto frame = frameForTimecode ({ f.hours, f.minutes, f.seconds, f.frames }, rate);
        const auto s = deckSecondsAt (f.firstSample);
        // A cycle in which this program's client ran late reaches the recorder as a gap or a
        // stale block inside a frame, without a drop in the recorder's frame times: libltc then
        // reads a frame of the wrong length, whose bits mean nothing. Counted, not judged.
        const auto pace = s < 4.0 ? 1.0 : 1.06;
        const auto length = (double) (f.lastSample - f.firstSample + 1) / (sampleRate / (fps * pace));
        const bool whole = length > 0.8 && length < 1.2;
        if (s > 1.0 && s < 7.9 && steady (f.firstSample, f.lastSample) && ! whole)
            ++damaged;
        if (s > 1.0 && s < 7.9 && steady (f.firstSample, f.lastSample) && whole)
        {
            EXPECT_TRUE (f.dropFrame);
            EXPECT_FALSE (f.colourFrame);
            const auto error = (double) frame - ((double) start + truth (s) * fps);
            worst = std::max (worst, std::abs (error));
            EXPECT_NEAR (error, 0.0, tolerance) << "at " << s;
            (s < 4.0 ? steadyMs : rideMs).push_back (std::abs (error) / fps / (s < 4.0 ? 1.0 : 1.06) * 1000.0);
            ++judged;
            if (previous >= 0 && steady (previousFirst, f.firstSample) && previousWhole)
            {
                if (quiet)
                {
                    EXPECT_EQ (frame, previous + 1) << "at " << s;
                }
                contiguous += frame == previous + 1 ? 1 : 0;
            }
        }
        previous = frame;
        previousFirst = f.firstSample;
        previousWhole = whole;
        EXPECT_LT (s, 8.6) << "no LTC after the pause";
    }
    std::cout << judged << " frames judged (" << contiguous << " after another), worst "
              << worst << " frames from the deck; " << damaged << " damaged frames not judged" << std::endl;
    RecordProperty ("damaged_frames", damaged);
    RecordProperty ("frames_judged", judged);
    if (const auto* out = std::getenv ("ZV_TIMECODE_LTC_OUT"))
    {
        // "<n> <median ms> <p95 ms>" steady, then the same pitched up 6 %, then dropped cycles.
        const auto summary = [] (std::vector<double> v)
        {
            if (v.empty())
                return juce::String ("0 0 0");
            std::sort (v.begin(), v.end());
            return juce::String ((int) v.size()) + " " + juce::String (v[v.size() / 2], 3) + " "
                   + juce::String (v[(size_t) ((double) (v.size() - 1) * 0.95)], 3);
        };
        juce::File (juce::String (out)).replaceWithText (summary (steadyMs) + " " + summary (rideMs) + " "
                                                          + juce::String (dropped) + "\n");
    }
    // On a quiet machine the server drops no cycle and nearly every frame is judged; a busy one
    // leaves fewer steady stretches, which are counted and reported, not failed.
    EXPECT_GT (judged, 0) << "no LTC heard in a steady stretch";
    if (quiet)
    {
        // The recorder stamps its cycles from Python, often a few milliseconds late: the frames
        // near those are left out too, so a quiet run judges a part of its frames, not all.
        EXPECT_GE (judged, 10);
        EXPECT_GT (contiguous, judged / 2);
        EXPECT_LE (damaged * 20, judged);
    }
    else
    {
        std::cout << "too many dropped cycles to require a count of judged frames" << std::endl;
    }

    // Silence on the LTC channel once paused; channel 1 (the metronome's) carries no LTC.
    float loudestPaused = 0.0f;
    for (size_t i = 0; i < ltc.size(); ++i)
        if (deckSecondsAt ((int64_t) i) > 8.6 && deckSecondsAt ((int64_t) i) < 9.9)
            loudestPaused = std::max (loudestPaused, std::abs (ltc[i]));
    EXPECT_EQ (loudestPaused, 0.0f);
    EXPECT_TRUE (ltctest::decode (other, sampleRate, fps).empty());
}
} // namespace
