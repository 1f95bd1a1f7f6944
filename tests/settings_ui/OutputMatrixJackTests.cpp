// The Audio page against a real JACK server (dummy backend, nine playback ports).

#include "JackDummyServer.h"
#include "SettingsTestHelpers.h"
#include "TestEnvironment.h"
#include "tests/support/FreeUdpPort.h"

#include "main/MainComponent.h"
#include "main/SettingsFile.h"
#include "outputs/AudioDeviceState.h"
#include "outputs/DeviceListScan.h"
#include "outputs/OutputChannels.h"
#include "settings_ui/SettingsWindowComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace juce
{
// Channel sets in failure messages as the settings file writes them (channel 1 last).
inline void PrintTo (const BigInteger& channels, std::ostream* os) { *os << channels.toString (2); }
} // namespace juce

namespace
{
constexpr int numPorts = 9;

/** Opens `deviceManager` on the server's "system" device as the program does at start. A
    server just started may refuse a client for a moment on a busy machine ("Cannot open
    JUCEJack client"; the program's watcher opens it later): tried a few times. */
void openSystemDevice (juce::AudioDeviceManager& deviceManager)
{
    const auto state =
        juce::parseXML (R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system"/>)");
    for (int attempt = 0; attempt < 20 && deviceManager.getCurrentAudioDevice() == nullptr; ++attempt)
    {
        if (attempt > 0)
        {
            zvtest::pumpFor (1000);
            for (auto* type : deviceManager.getAvailableDeviceTypes())
                type->scanForDevices(); // the first scan may have been refused too
        }
        deviceManager.initialise (0, 2, state.get(), false);
    }
    OutputChannels::settleAfterOpen (deviceManager, state.get(), 2);
}

juce::BigInteger channelSet (std::initializer_list<int> channels)
{
    juce::BigInteger set;
    for (int c : channels)
        set.setBit (c);
    return set;
}

class OutputMatrixOnJack : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zvtest::JackDummyServer::Options options;
        options.playbackPorts = numPorts;
        server = std::make_unique<zvtest::JackDummyServer> ("settingsui", options);
        serverUp = server->start();
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE (serverUp) << "jackd with the dummy backend did not come up:\n"
                               << server->log();

        openSystemDevice (deviceManager);
        ASSERT_NE (deviceManager.getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (deviceManager.getCurrentAudioDevice()->getName(), "system");

        component = std::make_unique<SettingsWindowComponent> (Settings {}, deviceManager);
        component->onApply = [this] (Settings s) { records.push_back (s); };
        component->setSize (700, 470);
        component->showPage (SettingsWindowComponent::audioPage);
    }

    void TearDown() override
    {
        component.reset();
        deviceManager.closeAudioDevice();
    }

    /** Clicks toggle `index` like a user and waits for the apply it causes. */
    void clickToggle (int index)
    {
        const auto before = records.size();
        component->outputToggles[index]->triggerClick();
        ASSERT_TRUE (zvtest::pumpUntil ([&] { return records.size() > before; }, 10000));
        ASSERT_EQ (records.size(), before + 1);
    }

    juce::BigInteger toggleStates() const
    {
        juce::BigInteger set;
        for (int i = 0; i < component->outputToggles.size(); ++i)
            set.setBit (i, component->outputToggles[i]->getToggleState());
        return set;
    }

    static inline std::unique_ptr<zvtest::JackDummyServer> server;
    static inline bool serverUp = false;
    juce::AudioDeviceManager deviceManager;
    std::unique_ptr<SettingsWindowComponent> component;
    std::vector<Settings> records;
};
} // namespace

TEST_F (OutputMatrixOnJack, matrixShowsEveryOutputInRowsOfEight)
{
    auto& c = *component;
    EXPECT_EQ (c.deviceBox.getText(), "system");
    EXPECT_TRUE (records.empty());

    ASSERT_EQ (c.outputToggles.size(), numPorts);
    for (int k = 0; k < numPorts; ++k)
    {
        auto& toggle = *c.outputToggles[k];
        EXPECT_EQ (toggle.getButtonText(), juce::String (k + 1));
        EXPECT_TRUE (toggle.isVisible());
        EXPECT_EQ (toggle.getBounds(), k < 8 ? juce::Rectangle<int> (178 + 44 * k, 122, 38, 38)
                                             : juce::Rectangle<int> (178, 122 + 38 + 6, 38, 38));
    }
    EXPECT_EQ (c.gainLabel.getY(), 122 + 38 + 6 + 38 + 8);

    // The manager opened the device with its two default channels.
    EXPECT_EQ (toggleStates(), channelSet ({ 0, 1 }));

    c.showPage (SettingsWindowComponent::mainPage);
    for (auto* toggle : c.outputToggles)
        EXPECT_FALSE (toggle->isVisible());
}

TEST_F (OutputMatrixOnJack, eachToggleWritesTheWholeChannelSet)
{
    for (int k = 2; k < numPorts; ++k)
        clickToggle (k);

    auto setup = deviceManager.getAudioDeviceSetup();
    EXPECT_FALSE (setup.useDefaultOutputChannels);
    EXPECT_EQ (setup.outputChannels, channelSet ({ 0, 1, 2, 3, 4, 5, 6, 7, 8 }));

    clickToggle (1); // "2" off
    const auto expected = channelSet ({ 0, 2, 3, 4, 5, 6, 7, 8 });
    setup = deviceManager.getAudioDeviceSetup();
    EXPECT_FALSE (setup.useDefaultOutputChannels);
    EXPECT_EQ (setup.outputChannels, expected);
    EXPECT_EQ (deviceManager.getCurrentAudioDevice()->getActiveOutputChannels(), expected);
    EXPECT_EQ (toggleStates(), expected);

    // Each click also handed over one complete record; the device is not part of it.
    EXPECT_EQ (records.size(), (size_t) numPorts - 1);
    settingstest::expectSameSettings (Settings {}, records.back());
}

TEST_F (OutputMatrixOnJack, choosingTheDeviceResetsToItsDefaults)
{
    clickToggle (4);
    clickToggle (0);
    ASSERT_EQ (deviceManager.getAudioDeviceSetup().outputChannels, channelSet ({ 1, 4 }));
    records.clear();

    auto& box = component->deviceBox;
    int id = 0;
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == "system")
            id = box.getItemId (i);
    ASSERT_NE (id, 0);
    box.setSelectedId (0, juce::dontSendNotification);
    box.setSelectedId (id, juce::sendNotificationSync); // the user picks "system" again
    ASSERT_EQ (box.getText(), "system");

    const auto setup = deviceManager.getAudioDeviceSetup();
    EXPECT_TRUE (setup.useDefaultOutputChannels);
    EXPECT_EQ (setup.outputChannels, channelSet ({ 0, 1 }));
    EXPECT_TRUE (setup.inputDeviceName.isEmpty());
    EXPECT_TRUE (setup.inputChannels.isZero());
    EXPECT_EQ (setup.outputDeviceName, "system");

    ASSERT_EQ (component->outputToggles.size(), numPorts);
    EXPECT_EQ (toggleStates(), channelSet ({ 0, 1 }));
    for (auto* toggle : component->outputToggles)
        EXPECT_TRUE (toggle->isVisible());
    EXPECT_EQ (records.size(), 1u);
}

TEST_F (OutputMatrixOnJack, savedDeviceStateReopensOnTheNextStart)
{
    for (int k : { 2, 4, 8, 1 }) // on, on, on, "2" off
        clickToggle (k);
    const auto chosen = channelSet ({ 0, 2, 4, 8 });
    ASSERT_EQ (deviceManager.getAudioDeviceSetup().outputChannels, chosen);

    zvtest::clearTemporaryHome();
    ASSERT_TRUE (zvtest::appSupportFolder().createDirectory());
    auto applied = records.back();
    applied.port = (juce::uint16) zvtest::freeUdpPort();
    const auto deviceState = describeAudioDevice (deviceManager);
    ASSERT_TRUE (saveSettings (applied, &deviceState));

    const auto text = getSettingsFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("\"audioDevice\"")) << text;
    EXPECT_TRUE (text.contains ("DEVICESETUP")) << text;

    // This run's device is closed before the next start opens it again.
    component.reset();
    deviceManager.closeAudioDevice();

    // A server that refused the new client for a moment: the program's watcher opens it then.
    MainComponent next;
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return next.deviceManager.getCurrentAudioDevice() != nullptr; }, 20000));
    auto* device = next.deviceManager.getCurrentAudioDevice();
    EXPECT_EQ (next.deviceManager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (device->getName(), "system");
    EXPECT_EQ (next.deviceManager.getAudioDeviceSetup().outputChannels, chosen);
    EXPECT_EQ (device->getActiveOutputChannels(), chosen);
}

// Every click enables exactly the toggled channels on the device, at once, and the state saved
// from the manager holds the same set. The JACK device reads its enabled channels back from the
// server's graph, which may not show a connection made a moment before: many clicks on the
// first channel (the one that reading lost) make a short reading all but certain to occur.
TEST_F (OutputMatrixOnJack, everyClickPlaysAndSavesExactlyTheToggledChannels)
{
    clickToggle (4);
    for (int i = 0; i < 60; ++i)
    {
        SCOPED_TRACE ("click " + std::to_string (i + 1));
        ASSERT_NO_FATAL_FAILURE (clickToggle (i % 3 == 2 ? 8 : 0));

        // As the settings file writes them: channel 1 is the last digit.
        const auto wanted = toggleStates().toString (2);
        auto* device = deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        ASSERT_EQ (device->getActiveOutputChannels().toString (2), wanted) << "enabled on the device";
        ASSERT_EQ (deviceManager.getAudioDeviceSetup().outputChannels.toString (2), wanted);

        const auto state = deviceManager.createStateXml();
        ASSERT_NE (state, nullptr);
        ASSERT_EQ (state->getStringAttribute ("audioDeviceOutChans"), wanted) << "in the state saved";
    }
}

namespace
{
/** The framework's JACK device type as the manager holds it, except that its scans fail once
    told to (no client could be opened: a busy server), leaving its list empty. Device changes
    reach the manager as from the framework's own type. */
struct FailingScanJackType : juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
    FailingScanJackType()
        : juce::AudioIODeviceType ("JACK"), inner (juce::AudioIODeviceType::createAudioIODeviceType_JACK())
    {
        inner->addListener (this);
    }
    ~FailingScanJackType() override { inner->removeListener (this); }

    void scanForDevices() override
    {
        if (failScans)
            failed = true;
        else
            inner->scanForDevices();
    }
    juce::StringArray getDeviceNames (bool inputs) const override
    {
        return failed ? juce::StringArray() : inner->getDeviceNames (inputs);
    }
    int getDefaultDeviceIndex (bool input) const override { return inner->getDefaultDeviceIndex (input); }
    int getIndexOfDevice (juce::AudioIODevice* d, bool input) const override { return inner->getIndexOfDevice (d, input); }
    bool hasSeparateInputsAndOutputs() const override { return inner->hasSeparateInputsAndOutputs(); }
    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
    {
        return inner->createDevice (output, input);
    }
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }

    std::unique_ptr<juce::AudioIODeviceType> inner;
    bool failScans = false, failed = false;
};
} // namespace

// The settings window is opened while the server is too busy to answer a scan. The device that
// plays stays the manager's, and writing channels never takes it away: the manager used to drop
// a device its list lacks from inside the device's own open, and then crash on the null device.
TEST (OutputMatrixOnBusyJack, aScanThatFailsNeverTakesThePlayingDeviceAway)
{
    zvtest::JackDummyServer::Options options;
    options.playbackPorts = numPorts;
    zvtest::JackDummyServer server ("busyscan", options);
    ASSERT_TRUE (server.start()) << server.log();

    juce::AudioDeviceManager deviceManager;
    auto type = std::make_unique<FailingScanJackType>();
    auto& jack = *type;
    deviceManager.addAudioDeviceType (std::move (type));
    openSystemDevice (deviceManager);
    ASSERT_NE (deviceManager.getCurrentAudioDevice(), nullptr);

    jack.failScans = true;
    std::vector<Settings> records;
    {
        SettingsWindowComponent component (Settings {}, deviceManager);
        component.onApply = [&] (Settings s) { records.push_back (s); };
        component.setSize (700, 470);
        component.showPage (SettingsWindowComponent::audioPage);
        EXPECT_EQ (component.deviceBox.getText(), "system") << "the box lists the manager's device";
        ASSERT_EQ (component.outputToggles.size(), numPorts);

        for (int k : { 2, 0, 5 })
        {
            component.outputToggles[k]->triggerClick();
            const auto before = records.size();
            ASSERT_TRUE (zvtest::pumpUntil ([&] { return records.size() > before; }, 10000));
            auto* device = deviceManager.getCurrentAudioDevice();
            ASSERT_NE (device, nullptr) << "the playing device was taken away";
            EXPECT_EQ (device->getName(), "system");
            EXPECT_TRUE (device->isPlaying());
        }
        EXPECT_EQ (deviceManager.getCurrentAudioDevice()->getActiveOutputChannels().toString (2),
                   channelSet ({ 1, 2, 5 }).toString (2));
    }
    EXPECT_FALSE (jack.failed) << "the manager's own list was scanned again";
    deviceManager.closeAudioDevice();
}

namespace
{
/** Resumes a paused server after `limitMs` unless `release` comes first, so that code that
    waits for the server on the test's thread ends (and the test fails) rather than hangs.
    `resumedByLimit` tells the test which came first. */
class ResumeGuard
{
public:
    ResumeGuard (zvtest::JackDummyServer& s, int limitMs)
        : server (s)
        , thread ([this, limitMs]
                  {
                      if (! released.wait (limitMs))
                      {
                          resumedByLimit = true;
                          server.resume();
                      }
                  })
    {
    }
    ~ResumeGuard() { release(); }

    void release()
    {
        released.signal();
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> resumedByLimit { false };

private:
    zvtest::JackDummyServer& server;
    juce::WaitableEvent released;
    std::thread thread;
};
} // namespace

// The settings window is opened while the JACK server does not answer (its process stopped): a
// scan of the device list waits for it as long as it is stopped. The window opens at once with
// the manager's list, the message thread goes on (the status timer says what is awaited), and
// the list of the scan fills the page once the server answers. A window closed while its scan
// waits, and a scan deleted meanwhile, hand nothing to anyone when the server answers.
TEST (OutputMatrixOnSlowJack, theWindowOpensAndAnswersWhileTheScanWaits)
{
    zvtest::JackDummyServer::Options options;
    options.playbackPorts = numPorts;
    zvtest::JackDummyServer server ("slowscan", options);
    ASSERT_TRUE (server.start()) << server.log();

    juce::AudioDeviceManager deviceManager;
    openSystemDevice (deviceManager);
    ASSERT_NE (deviceManager.getCurrentAudioDevice(), nullptr);
    const auto lookingText = juce::String::fromUTF8 (SettingsWindowComponent::deviceScanText);

    {
        server.pause();
        ResumeGuard guard (server, 20000);
        auto component = std::make_unique<SettingsWindowComponent> (Settings {}, deviceManager);
        ASSERT_FALSE (guard.resumedByLimit) << "the window waited for the stopped server to open";
        component->setSize (700, 470);
        component->showPage (SettingsWindowComponent::audioPage);
        EXPECT_EQ (component->deviceBox.getText(), "system") << "the manager's list, at once";
        ASSERT_EQ (component->outputToggles.size(), numPorts);

        ASSERT_TRUE (zvtest::pumpUntil ([&] { return component->deviceScanLabel.getText() == lookingText
                                                     || guard.resumedByLimit; },
                                        15000));
        EXPECT_FALSE (guard.resumedByLimit);
        EXPECT_TRUE (component->deviceScanLabel.isVisible());
        EXPECT_TRUE (component->deviceScanPending());

        guard.release();
        server.resume();
        ASSERT_TRUE (zvtest::pumpUntil ([&] { return ! component->deviceScanPending(); }, 30000));
        EXPECT_TRUE (component->deviceScanLabel.getText().isEmpty());
        EXPECT_EQ (component->deviceBox.getText(), "system");
        EXPECT_EQ (component->deviceBox.getNumItems(), 1);
    }

    // Closed while the scan waits: the window goes at once, and the result finds nobody.
    ASSERT_TRUE (zvtest::pumpUntil ([] { return DeviceListScan::threadsRunning() == 0; }, 30000));
    bool handedOver = false;
    {
        server.pause();
        ResumeGuard guard (server, 20000);
        {
            SettingsWindowComponent closedEarly (Settings {}, deviceManager);
            DeviceListScan abandoned ("JACK", [&] (DeviceListScan::Result) { handedOver = true; });
            zvtest::pumpFor (200);
            ASSERT_EQ (DeviceListScan::threadsRunning(), 2);
        }
        EXPECT_FALSE (guard.resumedByLimit) << "closing waited for the stopped server";
        guard.release();
        server.resume();
    }
    ASSERT_TRUE (zvtest::pumpUntil ([] { return DeviceListScan::threadsRunning() == 0; }, 30000));
    zvtest::pumpFor (300); // the results' messages
    EXPECT_FALSE (handedOver);
    deviceManager.closeAudioDevice();
}
