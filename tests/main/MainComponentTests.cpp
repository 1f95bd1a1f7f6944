#include "main/MainComponent.h"
#include "main/SettingsFile.h"

#include "FreeUdpPort.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
class MainComponentTest : public ::testing::Test
{
protected:
    void SetUp() override { zvtest::clearTemporaryHome(); }
};

juce::Rectangle<int> boundsOf (juce::Component& c)
{
    return c.getBounds();
}
} // namespace

TEST_F (MainComponentTest, StartsWithoutAnAudioDeviceAndCreatesTheSettingsFolder)
{
    MainComponent main;
    EXPECT_EQ (main.getWidth(), 1200);
    EXPECT_EQ (main.getHeight(), 900);
    EXPECT_TRUE (getSettingsFolder().isDirectory());
    EXPECT_TRUE (main.getSocketThread().isThreadRunning());
    zvtest::pumpFor (100); // a few ticks with no feed and, here, no audio device
}

struct LayoutCase
{
    int height;
    int buttonY;
    std::array<int, 4> deckY;
    int deckHeight;
};

TEST_F (MainComponentTest, LaysOutHeaderAndDeckRows)
{
    MainComponent main;
    const LayoutCase cases[] = {
        { 900, 8, { 86, 287, 488, 689 }, 181 },
        { 200, 8, { 86, 112, 138, 164 }, 6 },
        { 50, 5, { 80, 80, 80, 80 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        main.setSize (1200, c.height);
        EXPECT_EQ (boundsOf (main.zoomOutButton), juce::Rectangle<int> (20, c.buttonY, 40, 40));
        EXPECT_EQ (boundsOf (main.zoomInButton), juce::Rectangle<int> (68, c.buttonY, 40, 40));
        EXPECT_EQ (boundsOf (main.settingsButton), juce::Rectangle<int> (1140, c.buttonY, 40, 40));
        EXPECT_EQ (boundsOf (main.getCompositor()), juce::Rectangle<int> (0, 0, 2, 2));

        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (boundsOf (main.getMinideck (i)),
                       juce::Rectangle<int> (780, c.deckY[(size_t) i], 400, c.deckHeight));
            EXPECT_EQ (boundsOf (main.getWaveformView (i)),
                       juce::Rectangle<int> (20, c.deckY[(size_t) i], 760, c.deckHeight));
        }
    }

    // Narrower than 440 pixels: the minideck takes the whole deck area width.
    main.setSize (300, 900);
    EXPECT_EQ (boundsOf (main.getMinideck (0)), juce::Rectangle<int> (20, 86, 260, 181));
    EXPECT_EQ (boundsOf (main.getWaveformView (0)), juce::Rectangle<int> (20, 86, 0, 181));
}

// The main window is resizable from 800 x 600 to 1400 x 1000: at every size, including the
// start size and the smallest, each minideck shows the album, fully inside the panel.
TEST_F (MainComponentTest, AlbumIsShownAtEveryWindowSize)
{
    MainComponent main;
    for (const auto size :
         { juce::Point<int> (1200, 900), juce::Point<int> (800, 600), juce::Point<int> (1400, 1000),
           juce::Point<int> (800, 1000), juce::Point<int> (1400, 600) })
    {
        SCOPED_TRACE (testing::Message() << size.x << " x " << size.y);
        main.setSize (size.x, size.y);
        for (int i = 0; i < 4; ++i)
        {
            auto& deck = main.getMinideck (i);
            const auto album = deck.albumLabel.getBounds();
            EXPECT_GE (album.getHeight(), 20);
            EXPECT_GE (album.getWidth(), 200);
            EXPECT_TRUE (deck.getLocalBounds().contains (album));
            EXPECT_TRUE (deck.getLocalBounds().contains (deck.albumCaption.getBounds()));
            EXPECT_FALSE (deck.albumCaption.getBounds().isEmpty());
        }
    }
}

TEST_F (MainComponentTest, ZoomButtonsStepByAQuarterAndStayInRange)
{
    MainComponent main;
    main.zoomInButton.triggerClick();
    zvtest::pumpUntil ([&] { return main.getZoom() != 1.0f; }, 2000);
    EXPECT_EQ (main.getZoom(), 1.25f);
    EXPECT_EQ (main.getWaveformView (2).zoom.load(), 1.25f);
    EXPECT_EQ (main.getCompositor().zoom.load(), 1.25f);

    for (int i = 0; i < 20; ++i)
        main.zoomInButton.triggerClick();
    zvtest::pumpFor (50);
    EXPECT_EQ (main.getZoom(), 8.0f);

    for (int i = 0; i < 40; ++i)
        main.zoomOutButton.triggerClick();
    zvtest::pumpFor (50);
    EXPECT_EQ (main.getZoom(), 0.25f);
    EXPECT_EQ (main.getWaveformView (0).zoom.load(), 0.25f);
}

TEST_F (MainComponentTest, AppliedSettingsAreSavedAndReachTheReceiver)
{
    MainComponent main;
    Settings s = main.getSettings();
    s.port = 4555;
    s.mtGain = 0.5;
    main.applySettings (s);

    EXPECT_EQ (main.getSocketThread().settings.port, 4555);
    EXPECT_TRUE (main.getSocketThread().isThreadRunning());
    EXPECT_EQ (main.getMetronome().gain.load(), 0.5f);

    Settings reloaded;
    loadSettings (reloaded);
    EXPECT_EQ (reloaded.port, 4555);
}

// A change the receiver does not read (gain, OSC) leaves it listening: restarting it would close
// its socket, lose the datagrams in flight and give the port to anyone for a moment. A change of
// port does restart it.
TEST_F (MainComponentTest, OnlyAFeedSettingRestartsTheReceiver)
{
    MainComponent main;
    Settings s = main.getSettings();
    s.ipAddress = "127.0.0.1";
    s.port = (juce::uint16) zvtest::freeUdpPort();
    main.applySettings (s);
    const auto& receiver = main.getSocketThread();
    for (int i = 0; i < 500 && ! receiver.listening.load(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (receiver.listening.load());

    for (int round = 0; round < 5; ++round)
    {
        s.mtGain = 0.25 * round;
        s.oscPort = (juce::uint16) (9000 + round);
        main.applySettings (s);
        main.reload(); // what closing the settings window does
        // Checked at once: a restarted receiver has not bound its new socket yet.
        EXPECT_TRUE (receiver.listening.load()) << "round " << round;
        juce::DatagramSocket intruder;
        EXPECT_FALSE (intruder.bindToPort (s.port, "127.0.0.1")) << "round " << round;
    }

    const auto oldPort = s.port;
    s.port = (juce::uint16) zvtest::freeUdpPort();
    main.applySettings (s);
    EXPECT_EQ (receiver.settings.port, s.port);
    juce::DatagramSocket taker;
    EXPECT_TRUE (taker.bindToPort (oldPort, "127.0.0.1"));
}
