// The settings window opened from a real main component in a window, as the user uses it.

#include "SettingsTestHelpers.h"
#include "TestEnvironment.h"
#include "tests/support/FreeUdpPort.h"

#include "main/MainComponent.h"
#include "main/SettingsFile.h"

#include <gtest/gtest.h>

namespace
{

Settings settingsOnDisk()
{
    Settings s;
    loadSettings (s);
    return s;
}

/** A main component in a window on the display, started from a settings file whose listen port
    is free. */
class SettingsWindowEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zvtest::clearTemporaryHome();
        ASSERT_TRUE (zvtest::appSupportFolder().createDirectory());
        start.port = (juce::uint16) zvtest::freeUdpPort();
        ASSERT_TRUE (saveSettings (start, nullptr));

        main = std::make_unique<MainComponent>();
        mainWindow.setContentNonOwned (main.get(), true);
        mainWindow.setVisible (true);
    }

    void TearDown() override { quit(); }

    /** What quitting the program does: the window lets go of the component, which ends. */
    void quit()
    {
        mainWindow.clearContentComponent();
        main.reset();
    }

    Settings start;
    std::unique_ptr<MainComponent> main;
    juce::DocumentWindow mainWindow { "ZorvaneViewerLite", juce::Colours::black,
                                      juce::DocumentWindow::allButtons };
};
} // namespace

TEST_F (SettingsWindowEndToEnd, cogOpensTheWindowAndEveryChangeIsStoredSavedAndReloaded)
{
    ASSERT_EQ (main->getSettings().port, start.port);

    // The cog opens the window, showing the current settings.
    main->settingsButton.onClick(); // what the cog runs when clicked
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return main->getSettingsWindow() != nullptr; }, 10000));
    juce::Component::SafePointer<SettingsWindow> first (main->getSettingsWindow());
    EXPECT_TRUE (first->isVisible());
    EXPECT_EQ (first->content->listenPortEditor.getText(), juce::String (start.port));
    EXPECT_NE (first->content->statusProvider, nullptr);

    // A second click replaces it with a fresh one.
    main->settingsButton.onClick(); // what the cog runs when clicked
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return first == nullptr; }, 10000));
    auto* window = main->getSettingsWindow();
    ASSERT_NE (window, nullptr);
    juce::Component::SafePointer<SettingsWindow> second (window);

    // A new listen port: stored, handed to the restarted receiver and written to disk.
    const auto newPort = (juce::uint16) zvtest::freeUdpPort();
    ASSERT_NE (newPort, start.port);
    settingstest::typeAndReturn (window->content->listenPortEditor, juce::String (newPort));
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return main->getSettings().port == newPort; }, 10000));
    EXPECT_EQ (main->getSocketThread().settings.port, newPort);
    EXPECT_TRUE (main->getSocketThread().isThreadRunning());
    EXPECT_EQ (settingsOnDisk().port, newPort);

    // Closing destroys the window inside the owner's callback and restarts the receiver.
    second->closeButtonPressed();
    EXPECT_EQ (second.getComponent(), nullptr);
    EXPECT_EQ (main->getSettingsWindow(), nullptr);
    EXPECT_TRUE (main->getSocketThread().isThreadRunning());
    EXPECT_EQ (main->getSocketThread().settings.port, newPort);
    zvtest::pumpFor (300); // nothing left behind may fire into the destroyed window
}

TEST_F (SettingsWindowEndToEnd, typedAndNotConfirmedIsKeptWhenTheWindowClosesAndWhenTheProgramQuits)
{
    // A port typed without Return, then the window's close button.
    main->openSettingsWindow();
    const auto newPort = (juce::uint16) zvtest::freeUdpPort();
    main->getSettingsWindow()->content->listenPortEditor.setText (juce::String (newPort), false);
    main->getSettingsWindow()->closeButtonPressed();
    EXPECT_EQ (main->getSettingsWindow(), nullptr);
    EXPECT_EQ (main->getSettings().port, newPort);
    EXPECT_EQ (main->getSocketThread().settings.port, newPort);
    EXPECT_EQ (settingsOnDisk().port, newPort);

    // A gain typed without Return, then the program quits with the window open.
    main->openSettingsWindow();
    main->getSettingsWindow()->content->gainEditor.setText ("0.5", false);
    quit();
    const auto saved = settingsOnDisk();
    EXPECT_EQ (saved.mtGain, 0.5);
    EXPECT_EQ (saved.port, newPort);
}
