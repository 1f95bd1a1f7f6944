// The Video page's stream controls on their own: what they write into a record, the states they
// show (a set list the disk refuses is told in the trouble colour, and the line clears once the
// rows are written), and rows that fit the height they ask for.

#include "settings_ui/SettingsWindowComponent.h"
#include "settings_ui/StreamSettingsComponent.h"

#include "SettingsTestHelpers.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

using settingstest::typeAndReturn;

namespace
{
// Every stream field is switched on and given a value other than a fresh record's, so each check
// on writeTo's output can only pass if that control really copied it; the key is 32 characters,
// the same length a newly made key must have.
Settings streamSettings()
{
    Settings s;
    s.overlayEnabled = true;
    s.overlayListen = "0.0.0.0";
    s.overlayPort = 9002;
    s.overlayKey = "00112233445566778899aabbccddeeff";
    s.setListEnabled = true;
    s.setListFolder = "/srv/sets";
    s.nowPlayingEnabled = true;
    return s;
}
} // namespace

// The onChange counter sequences the test: Return in the port editor is the first change, a new
// key the second and the now-playing click the third.
TEST (StreamSettingsComponent, WritesItsControlsAndKeepsTheKeyAndFolderItShows)
{
    const auto s = streamSettings();
    StreamSettingsComponent c (s);
    int changes = 0;
    c.onChange = [&] { ++changes; };

    Settings out;
    c.writeTo (out);
    EXPECT_TRUE (out.overlayEnabled);
    EXPECT_EQ (out.overlayListen, "0.0.0.0");
    EXPECT_EQ (out.overlayPort, 9002);
    EXPECT_EQ (out.overlayKey, s.overlayKey);
    EXPECT_TRUE (out.setListEnabled);
    EXPECT_EQ (out.setListFolder, "/srv/sets");
    EXPECT_TRUE (out.nowPlayingEnabled);
    EXPECT_EQ (c.setListFolderLabel.getText(), "/srv/sets");
    EXPECT_TRUE (c.overlayKeyLabel.getText().contains (s.overlayKey));

    // Return reaches the editor as a posted message, so the change count only moves once the loop
    // is pumped.
    typeAndReturn (c.overlayPortEditor, "9100"); // delivered through the message loop
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return changes == 1; }, 5000));
    // typedTexts gives the listen address and then the port, in that order.
    EXPECT_EQ (c.typedTexts().joinIntoString ("|"), "0.0.0.0|9100");
    // A new key reports its change at once, which is why the count is checked here without
    // pumping.
    c.makeNewOverlayKey();
    EXPECT_EQ (changes, 2);
    c.writeTo (out);
    EXPECT_EQ (out.overlayPort, 9100);
    // The new key differs from the one shown but keeps the 32-character length.
    EXPECT_NE (out.overlayKey, s.overlayKey);
    EXPECT_EQ (out.overlayKey.length(), 32);

    c.nowPlayingToggle.triggerClick(); // delivered through the message loop
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return changes == 3; }, 5000));
    c.writeTo (out);
    // The toggle started on, so one click leaves it off.
    EXPECT_FALSE (out.nowPlayingEnabled);
}

// refreshStatus asks both providers again on each call, so changing the captured strings and
// calling it again is enough to show a new state.
TEST (StreamSettingsComponent, TheSetListsTroubleIsShownUntilTheRowsAreWritten)
{
    StreamSettingsComponent c (streamSettings());
    juce::String setList = "Cannot write the set list: No space left on device";
    juce::String server = "Serving http://127.0.0.1:9002/overlay";
    c.setListStatusProvider = [&] { return setList; };
    c.overlayStatusProvider = [&] { return server; };

    c.refreshStatus();
    EXPECT_EQ (c.setListStatusLabel.getText(), setList);
    EXPECT_EQ (c.setListStatusLabel.findColour (juce::Label::textColourId),
               juce::Colour (SettingsWindowComponent::troubleColour));
    EXPECT_EQ (c.overlayStatusLabel.getText(), server);
    EXPECT_EQ (c.overlayStatusLabel.findColour (juce::Label::textColourId),
               juce::Colour (SettingsWindowComponent::fineColour));

    // An empty answer from the provider stands for the rows having been written, and the line must
    // clear rather than keep the old trouble.
    setList = {};
    c.refreshStatus();
    EXPECT_EQ (c.setListStatusLabel.getText(), "");
}

// At width 520 and the component's own preferred height, no child may be empty, hang below the
// bottom or overlap another; pairs are checked both ways, so one overlap fails twice, naming both
// children.
TEST (StreamSettingsComponent, EveryRowFitsTheHeightItAsksFor)
{
    StreamSettingsComponent c (streamSettings());
    c.setSize (520, StreamSettingsComponent::preferredHeight());
    for (auto* child : c.getChildren())
    {
        EXPECT_FALSE (child->getBounds().isEmpty()) << child->getName();
        EXPECT_LE (child->getBottom(), c.getHeight());
        for (auto* other : c.getChildren())
        {
            if (other != child)
            {
                EXPECT_FALSE (child->getBounds().intersects (other->getBounds()))
                    << child->getName() << " / " << other->getName();
            }
        }
    }
}
