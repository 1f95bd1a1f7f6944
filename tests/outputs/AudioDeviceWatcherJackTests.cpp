// The audio device watcher with a real JACK server (dummy backend, a server name of its own)
// that is stopped and started again, and a device manager opened on it as the program opens
// its own. The watcher's checks are run by the test; its probe thread runs by itself.

#include "JackDummyServer.h"
#include "OutputsTestSupport.h"
#include "TestEnvironment.h"
#include "outputs/AudioDeviceTypes.h"
#include "outputs/AudioDeviceWatcher.h"
#include "outputs/JackMessages.h"
#include "outputs/OutputChannels.h"
#include "settings_ui/OutputMatrix.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
/** Counts the audio blocks the device delivers. */
struct BlockCounter : juce::AudioIODeviceCallback
{
    std::atomic<int> blocks { 0 };

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
        ++blocks;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override { ++stops; }

    std::atomic<int> stops { 0 };
};

const char* const systemDevice =
    "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"\" "
    "audioDeviceRate=\"48000\" audioDeviceBufferSize=\"256\"/>";

class AudioDeviceWatcherJackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zvtest::clearTemporaryHome();
        folder = zvtest::temporaryHome().getChildFile ("jack");
        folder.createDirectory();
        JackMessages::install();
        messageThread = std::this_thread::get_id();
        startServer();
    }

    void TearDown() override
    {
        watcher.reset();
        deviceManager.removeAudioCallback (&counter);
        deviceManager.closeAudioDevice();
        otherClient.reset();
        server.stop();
    }

    void startServer() { ASSERT_TRUE (server.start()) << server.log(); }

    /** One more output device on the server: an idle client named `name`. */
    void startOtherClient (const juce::String& name)
    {
        const auto ready = folder.getChildFile (name + "-ready");
        otherClient = std::make_unique<zvtest::ChildProcessGuard> (
            juce::StringArray {
                "/usr/bin/python3",
                zvtest::outputsTestScripts().getChildFile ("jack_idle_client.py").getFullPathName(),
                server.getName(), name, ready.getFullPathName() },
            folder.getChildFile (name + ".log"));
        ASSERT_TRUE (zvtest::pumpUntil ([&] { return ready.exists(); }, 30000))
            << folder.getChildFile (name + ".log").loadFileAsString();
    }

    void stopServer() { server.stop(); }

    /** Opens the manager on the server's "system" device, as the program does at start-up. */
    void openSystemDevice()
    {
        auto state = juce::parseXML (systemDevice);
        openAsTheProgramDoes (state.get());
        ASSERT_NE (deviceManager.getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (deviceManager.getCurrentAudioDevice()->getName(), "system");
    }

    /** Opens the manager from `state` as the program does at start-up, and adds the counter.
        A server just started may refuse a client for a moment on a busy machine (the program's
        watcher would open it later): tried a few times. */
    void openAsTheProgramDoes (const juce::XmlElement* state)
    {
        JackMessages::ScopedQuiet quiet;
        for (int attempt = 0; attempt < 20 && deviceManager.getCurrentAudioDevice() == nullptr; ++attempt)
        {
            if (attempt > 0)
            {
                zvtest::pumpFor (1000);
                for (auto* type : deviceManager.getAvailableDeviceTypes())
                    type->scanForDevices(); // the first scan may have been refused too
            }
            deviceManager.initialise (0, 2, state, true);
        }
        OutputChannels::settleAfterOpen (deviceManager, state, 2);
        deviceManager.addAudioCallback (&counter);
    }

    bool deviceRuns()
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        return device != nullptr && device->isOpen() && device->isPlaying();
    }

    /** Runs the message loop and the watcher's check until `condition` holds. */
    bool checkUntil (const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        return zvtest::pumpUntil (
            [&]
            {
                watcher->check();
                return condition();
            },
            timeoutMs);
    }

    bool blocksFlow()
    {
        const int before = counter.blocks.load();
        return zvtest::pumpUntil ([&] { return counter.blocks.load() > before + 20; }, 20000);
    }

    zvtest::JackDummyServer server { "watch", {} };
    juce::File folder;
    std::unique_ptr<zvtest::ChildProcessGuard> otherClient;
    juce::AudioDeviceManager deviceManager;
    BlockCounter counter;
    std::unique_ptr<AudioDeviceWatcher> watcher;
    std::thread::id messageThread;
};

TEST_F (AudioDeviceWatcherJackTest, TheOutputComesBackByItselfWhenTheServerReturns)
{
    openSystemDevice();
    watcher = std::make_unique<AudioDeviceWatcher> (deviceManager, 0, 2,
                                                    AudioDeviceWatcher::probeOutputDevice, 100, 0);
    EXPECT_EQ (watcher->getState(), AudioDeviceWatcher::State::open);
    EXPECT_EQ (watcher->getStatusText(), "Output: system (JACK)");
    ASSERT_TRUE (blocksFlow());
    EXPECT_EQ (watcher->getProbeCount(), 0) << "nothing to look for while the device runs";

    stopServer();
    ASSERT_TRUE (
        checkUntil ([&] { return watcher->getState() == AudioDeviceWatcher::State::missing; }));
    EXPECT_EQ (watcher->getStatusText(), "Waiting for system (JACK)");

    // The probe keeps looking while the server is away, and finds nothing.
    const int probesWhileAway = watcher->getProbeCount();
    ASSERT_TRUE (checkUntil ([&] { return watcher->getProbeCount() >= probesWhileAway + 3; }));
    EXPECT_EQ (watcher->getState(), AudioDeviceWatcher::State::missing);
    EXPECT_EQ (watcher->getReopenCount(), 0);

    startServer();
    ASSERT_TRUE (
        checkUntil ([&] { return watcher->getState() == AudioDeviceWatcher::State::open; }));
    EXPECT_EQ (watcher->getReopenCount(), 1);
    EXPECT_EQ (watcher->getStatusText(), "Output: system (JACK)");
    ASSERT_TRUE (deviceRuns());
    EXPECT_EQ (deviceManager.getCurrentAudioDevice()->getName(), "system");
    EXPECT_TRUE (blocksFlow()) << "the audio callback runs again";

    // And once more: a second outage is survived the same way.
    stopServer();
    ASSERT_TRUE (
        checkUntil ([&] { return watcher->getState() == AudioDeviceWatcher::State::missing; }));
    startServer();
    ASSERT_TRUE (
        checkUntil ([&] { return watcher->getState() == AudioDeviceWatcher::State::open; }));
    EXPECT_EQ (watcher->getReopenCount(), 2);
    EXPECT_TRUE (blocksFlow());
}

TEST_F (AudioDeviceWatcherJackTest, ADeviceTheUserChoseMeanwhileIsNeverReplaced)
{
    openSystemDevice();
    watcher = std::make_unique<AudioDeviceWatcher> (deviceManager, 0, 2,
                                                    AudioDeviceWatcher::probeOutputDevice, 100, 0);

    stopServer();
    ASSERT_TRUE (
        checkUntil ([&] { return watcher->getState() == AudioDeviceWatcher::State::missing; }));

    // The server returns with one more output device. The probe sees "system" again before
    // the watcher's next check; the user picks the other device in between.
    startServer();
    otherClient = std::make_unique<zvtest::ChildProcessGuard> (
        juce::StringArray {
            "/usr/bin/python3",
            zvtest::outputsTestScripts().getChildFile ("jack_idle_client.py").getFullPathName(),
            server.getName(), "zvother", folder.getChildFile ("other-ready").getFullPathName() },
        folder.getChildFile ("other.log"));
    ASSERT_TRUE (
        zvtest::pumpUntil ([&] { return folder.getChildFile ("other-ready").exists(); }, 30000))
        << folder.getChildFile ("other.log").loadFileAsString();
    const int probes = watcher->getProbeCount();
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return watcher->getProbeCount() >= probes + 2; }, 20000));

    {
        // What the Audio page does when the user picks a device: the box lists what a scan of
        // its own found (scanned again should a busy server refuse it), the device is chosen
        // from that list.
        std::unique_ptr<juce::AudioIODeviceType> scanned;
        ASSERT_TRUE (zvtest::pumpUntil (
            [&]
            {
                scanned = AudioDeviceTypes::scan ("JACK");
                return scanned != nullptr && AudioDeviceTypes::lists (*scanned, "zvother");
            },
            20000));
        OutputMatrix::selectOutputDevice (deviceManager, "zvother", scanned);
    }
    ASSERT_TRUE (deviceRuns());
    ASSERT_EQ (deviceManager.getCurrentAudioDevice()->getName(), "zvother");

    for (int i = 0; i < 10; ++i)
    {
        watcher->check();
        zvtest::pumpFor (100);
    }
    EXPECT_EQ (deviceManager.getCurrentAudioDevice()->getName(), "zvother");
    EXPECT_EQ (watcher->getState(), AudioDeviceWatcher::State::open);
    EXPECT_EQ (watcher->getStatusText(), "Output: zvother (JACK)");
    EXPECT_EQ (watcher->getReopenCount(), 0);
}

TEST_F (AudioDeviceWatcherJackTest, ABusySavedDeviceNeverInterruptsTheOutputStandingInForIt)
{
    // The saved device is missing at start-up: the manager opens "system" in its place, as the
    // program does, and keeps the saved state as the wanted one.
    {
        auto state = juce::parseXML (
            "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"zvbooth\" "
            "audioInputDeviceName=\"\" audioDeviceRate=\"48000\" audioDeviceBufferSize=\"256\"/>");
        openAsTheProgramDoes (state.get());
    }
    ASSERT_TRUE (deviceRuns());
    ASSERT_EQ (deviceManager.getCurrentAudioDevice()->getName(), "system");
    auto* standIn = deviceManager.getCurrentAudioDevice();
    EXPECT_EQ (standIn->getActiveOutputChannels(), juce::BigInteger (0b11))
        << "the stand-in plays on its two default channels";

    // Counted from here: the framework re-reads the device's connections once after an open
    // (a queued port notification), which may restart its callback; that is no part of this.
    ASSERT_TRUE (blocksFlow());
    const int stopsBefore = counter.stops.load();

    // The real probe, except that a device it could open counts as held by another program
    // while `held` is set (a JACK client is never busy by itself).
    std::atomic<bool> held { true };
    std::atomic<int> probesOnTheMessageThread { 0 };
    const auto probe = [&] (const juce::String& type, const juce::String& name)
    {
        if (std::this_thread::get_id() == messageThread)
            ++probesOnTheMessageThread;
        const auto found = AudioDeviceWatcher::probeOutputDevice (type, name);
        return found == AudioDeviceWatcher::Availability::free && held.load()
                   ? AudioDeviceWatcher::Availability::busy
                   : found;
    };
    watcher = std::make_unique<AudioDeviceWatcher> (deviceManager, 0, 2, probe, 100, 0);
    EXPECT_EQ (watcher->getState(), AudioDeviceWatcher::State::missing);
    EXPECT_EQ (watcher->getStatusText(), "Waiting for zvbooth (JACK)");

    // The saved device appears, busy: probed again and again, never opened, and the stand-in
    // plays on without a gap.
    ASSERT_NO_FATAL_FAILURE (startOtherClient ("zvbooth"));
    ASSERT_TRUE (checkUntil ([&] { return watcher->getBusyCount() >= 10; }));
    EXPECT_EQ (deviceManager.getCurrentAudioDevice(), standIn);
    EXPECT_EQ (counter.stops.load(), stopsBefore) << "the stand-in output was closed to try the busy device";
    EXPECT_TRUE (blocksFlow());
    EXPECT_EQ (watcher->getReopenCount(), 0);
    EXPECT_EQ (watcher->getState(), AudioDeviceWatcher::State::missing);

    // Once it is free, it opened on the probe thread, and the message thread switches to it.
    held = false;
    ASSERT_TRUE (
        checkUntil ([&] { return watcher->getState() == AudioDeviceWatcher::State::open; }));
    EXPECT_EQ (deviceManager.getCurrentAudioDevice()->getName(), "zvbooth");
    EXPECT_EQ (watcher->getReopenCount(), 1);
    EXPECT_TRUE (blocksFlow());
    EXPECT_EQ (probesOnTheMessageThread.load(), 0);
}
} // namespace

namespace
{
/** The JACK device type as the manager holds it, counting the scans made on the message thread
    (each opens a JACK client there, which waits for the server). */
struct CountingJackType : juce::AudioIODeviceType
{
    CountingJackType (std::thread::id messageThreadId, std::atomic<int>& count)
        : juce::AudioIODeviceType ("JACK"),
          inner (juce::AudioIODeviceType::createAudioIODeviceType_JACK()),
          messageThread (messageThreadId),
          scansOnTheMessageThread (count)
    {
    }

    void scanForDevices() override
    {
        if (std::this_thread::get_id() == messageThread)
            ++scansOnTheMessageThread;
        inner->scanForDevices();
    }
    juce::StringArray getDeviceNames (bool inputs) const override { return inner->getDeviceNames (inputs); }
    int getDefaultDeviceIndex (bool input) const override { return inner->getDefaultDeviceIndex (input); }
    int getIndexOfDevice (juce::AudioIODevice* d, bool input) const override { return inner->getIndexOfDevice (d, input); }
    bool hasSeparateInputsAndOutputs() const override { return inner->hasSeparateInputsAndOutputs(); }
    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
    {
        return inner->createDevice (output, input);
    }

    std::unique_ptr<juce::AudioIODeviceType> inner;
    std::thread::id messageThread;
    std::atomic<int>& scansOnTheMessageThread;
};

// The saved device is missing at start-up and appears later: the manager's list from start-up
// lacks it, yet the message thread never scans for devices to bring it back.
TEST_F (AudioDeviceWatcherJackTest, ADeviceThatAppearsLaterIsNeverScannedForOnTheMessageThread)
{
    std::atomic<int> scans { 0 };
    deviceManager.addAudioDeviceType (std::make_unique<CountingJackType> (messageThread, scans));
    {
        auto state = juce::parseXML (
            "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"zvlate\" "
            "audioInputDeviceName=\"\" audioDeviceRate=\"48000\" audioDeviceBufferSize=\"256\"/>");
        openAsTheProgramDoes (state.get());
    }
    ASSERT_TRUE (deviceRuns());
    ASSERT_EQ (deviceManager.getCurrentAudioDevice()->getName(), "system");
    const int scansAtStart = scans.load();

    watcher = std::make_unique<AudioDeviceWatcher> (deviceManager, 0, 2,
                                                    AudioDeviceWatcher::probeOutputDevice, 100, 0);
    ASSERT_NO_FATAL_FAILURE (startOtherClient ("zvlate"));
    ASSERT_TRUE (checkUntil ([&] { return watcher->getState() == AudioDeviceWatcher::State::open; }));
    EXPECT_EQ (deviceManager.getCurrentAudioDevice()->getName(), "zvlate");
    EXPECT_EQ (scans.load(), scansAtStart) << "the message thread scanned for devices";
    EXPECT_TRUE (blocksFlow());
}
} // namespace
