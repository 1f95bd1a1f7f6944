// The timecode part of the OSC page: where the page places it, the controls it opens, what a
// user's typing becomes in the applied record, and its status line.
#include "TestEnvironment.h"
#include "settings_ui/SettingsWindowComponent.h"

#include <gtest/gtest.h>

namespace
{
// The device manager is declared before the component so that it already exists when it is handed
// to the component's constructor, and it is destroyed after the component.
struct PageUnderTest
{
    explicit PageUnderTest (const Settings& s) : component (s, deviceManager)
    {
        // Each applied record is kept by value, so a test can read the latest through back() and
        // count how many applies happened.
        component.onApply = [this] (Settings applied) { records.push_back (applied); };
        // The exact bounds expected in the placement test depend on this 700 by 470 size.
        component.setSize (700, 470);
        component.showPage (SettingsWindowComponent::oscPage);
    }

    // The controls open in a call-out box that appears asynchronously after the click, so this
    // waits up to five seconds for them.
    TimecodeSettingsComponent::Controls& open()
    {
        auto& t = component.timecodeSettings;
        t.setUpButton.triggerClick();
        EXPECT_TRUE (zvtest::pumpUntil ([&] { return t.openControls() != nullptr; }, 5000));
        return *t.openControls();
    }

    juce::AudioDeviceManager deviceManager;
    SettingsWindowComponent component;
    std::vector<Settings> records;
};

// This calls the Return handler straight away, so the applied record can be read on the next line
// without pumping; if the editor has no handler, only this helper returns.
void typeAndReturn (juce::TextEditor& editor, const juce::String& text)
{
    // What Return does once the editor's own message arrives.
    editor.setText (text, false);
    ASSERT_TRUE (editor.onReturnKey != nullptr);
    editor.onReturnKey();
}

TEST (TimecodeSettings, PlacedLastOnTheOscPageWithinTheWindow)
{
    PageUnderTest t ({});
    auto& c = t.component;
    EXPECT_EQ (c.timecodeSettings.getBounds(), juce::Rectangle<int> (178, 404, 504, 24));
    EXPECT_GE (c.timecodeSettings.getY(), c.linkStatusLabel.getBottom());
    EXPECT_LE (c.timecodeSettings.getBottom(), c.versionLabel.getY());
    EXPECT_TRUE (c.timecodeSettings.isVisible());
    EXPECT_EQ (c.timecodeSettings.heading.getText(), "Timecode");
    EXPECT_EQ (c.pageButtons.size(), 5) << "the pages keep their number";

    c.showPage (SettingsWindowComponent::videoPage);
    EXPECT_FALSE (c.timecodeSettings.isVisible());
}

TEST (TimecodeSettings, WhatIsTypedBecomesTheRecordOrIsRefused)
{
    Settings s;
    // A field the timecode part does not own, checked after the change to show that timecode edits
    // carry the other fields through.
    s.linkLatencyMs = 7.0; // a field of another part, kept through timecode changes
    PageUnderTest t (s);
    auto& controls = t.open();
    EXPECT_EQ (controls.fpsBox.getText(), "25");
    EXPECT_EQ (controls.startEditor.getText(), "01:00:00:00");

    // With a synchronous notification, onApply has already run by the next line; in this box, item
    // 3 is 29.97 frames per second.
    controls.fpsBox.setSelectedId (3, juce::sendNotificationSync); // as a user picks it
    ASSERT_FALSE (t.records.empty());
    EXPECT_EQ (t.records.back().timecodeFps, 29.97);
    EXPECT_EQ (t.records.back().linkLatencyMs, 7.0);

    const struct
    {
        juce::TextEditor* editor;
        const char* typed;
        const char* shown;
        std::function<bool (const Settings&)> applied;
    } cases[] = {
        { &controls.artNetEditor, "2.255.255.255", "2.255.255.255",
          [] (const Settings& r) { return r.timecodeArtnetAddress == "2.255.255.255"; } },
        { &controls.artNetEditor, "console.local", "2.255.255.255",
          [] (const Settings& r) { return r.timecodeArtnetAddress == "2.255.255.255"; } },
        { &controls.artNetEditor, "300.1.1.1", "2.255.255.255",
          [] (const Settings& r) { return r.timecodeArtnetAddress == "2.255.255.255"; } },
        { &controls.ltcChannelEditor, "3", "3", [] (const Settings& r) { return r.timecodeLtcChannel == 3; } },
        { &controls.ltcChannelEditor, "99", "64", [] (const Settings& r) { return r.timecodeLtcChannel == 64; } },
        { &controls.ltcLevelEditor, "-100", "-42", [] (const Settings& r) { return r.timecodeLtcLevel == -42.0; } },
        { &controls.ltcLevelEditor, "-", "-42", [] (const Settings& r) { return r.timecodeLtcLevel == -42.0; } },
        { &controls.mtcEditor, " zorvane:timecode ", "zorvane:timecode",
          [] (const Settings& r) { return r.timecodeMtcOutput == "zorvane:timecode"; } },
        { &controls.startEditor, "02:00:00;00", "02:00:00;00",
          [] (const Settings& r) { return r.timecodeDefaultStart == "02:00:00;00"; } },
        { &controls.startEditor, "25:00:00:00", "02:00:00;00",
          [] (const Settings& r) { return r.timecodeDefaultStart == "02:00:00;00"; } },
    };
    // back() is checked whether or not a refused entry added a record, since it still holds the
    // last accepted value.
    for (const auto& c : cases)
    {
        typeAndReturn (*c.editor, c.typed);
        EXPECT_EQ (c.editor->getText(), c.shown) << c.typed;
        EXPECT_TRUE (c.applied (t.records.back())) << c.typed;
    }

    // Typed and not confirmed: closing the box (a click elsewhere) keeps it.
    controls.artNetEditor.setText ("10.0.0.9", false);
    const auto before = t.records.size();
    auto* box = controls.findParentComponentOfClass<juce::CallOutBox>();
    ASSERT_NE (box, nullptr);
    // Dismissing the box stands in for a click elsewhere; the box closes asynchronously, and the
    // unconfirmed address must be applied exactly once.
    box->dismiss();
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return t.component.timecodeSettings.openControls() == nullptr; }, 5000));
    EXPECT_EQ (t.records.size(), before + 1);
    EXPECT_EQ (t.records.back().timecodeArtnetAddress, "10.0.0.9");
    EXPECT_EQ (t.component.timecodeSettings.openControls(), nullptr);
}

TEST (TimecodeSettings, TheStatusLineShowsTheOutputsAndTrouble)
{
    PageUnderTest t ({});
    auto& tc = t.component.timecodeSettings;
    juce::String status = "Art-Net 2.255.255.255:6454";
    bool trouble = false;
    tc.statusProvider = [&] { return status; };
    tc.troubleProvider = [&] { return trouble; };
    // The label follows the providers without being told, so the test waits until it shows the new
    // text; while trouble is false it uses the fine colour.
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return tc.statusLabel.getText() == status; }, 2000));
    EXPECT_EQ (tc.statusLabel.findColour (juce::Label::textColourId), juce::Colour (0xff96c896));

    status = "LTC channel 3 is not enabled on Built-in Audio";
    trouble = true;
    // Setting trouble to true switches the label to the trouble colour along with the new text.
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return tc.statusLabel.getText() == status; }, 2000));
    EXPECT_EQ (tc.statusLabel.findColour (juce::Label::textColourId), juce::Colour (0xffe65a5a));
}

TEST (TimecodeSettings, ClosingTheWindowWithTheControlsOpenAppliesNothingMore)
{
    auto t = std::make_unique<PageUnderTest> (Settings {});
    auto& controls = t->open();
    controls.artNetEditor.setText ("10.0.0.9", false);
    // The counter is shared, so the callback's copy stays valid even if it fires after the page is
    // destroyed.
    auto records = std::make_shared<int> (0);
    t->component.onApply = [records] (Settings) { ++*records; };
    t.reset();
    // Pumping gives anything queued by the destroyed page time to run; the count must stay at
    // zero.
    zvtest::pumpFor (100);
    EXPECT_EQ (*records, 0);
}
} // namespace
