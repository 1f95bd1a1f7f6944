/*
 * Drives SettingsWindowComponent and its SettingsWindow wrapper through their public controls,
 * with a real but never opened AudioDeviceManager. ComponentUnderTest captures every record the
 * component hands to onApply, so tests check both how many records arrive and what each one holds,
 * field by field, through expectSameSettings. Clicks and Return presses are delivered through the
 * message loop, so most tests pump it until a record arrives and then a little longer to catch a
 * second apply. Other tests cover status lines polled from provider callbacks on a timer, page
 * switching, pixel layout at 700 by 470, and the window's closing order.
 */
#include "settings_ui/SettingsTextParsing.h"
#include "settings_ui/SettingsWindow.h"
#include "settings_ui/SettingsWindowComponent.h"

#include "RepaintCounter.h"
#include "SettingsTestHelpers.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

using settingstest::expectSameSettings;
using settingstest::typeAndReturn;

namespace
{
/** Settings that differ from the defaults in every field the window shows. */
Settings nonDefaultSettings()
{
    Settings s;
    s.ipAddress = "127.0.0.1"; // always a local address
    s.listenMulticast = true;
    s.port = 4321;
    s.oscPort = 9100;
    s.sendOSC = true;
    s.syphonSpoutEnabled = false;
    s.touchEngineEnabled = true;
    s.oscIP = "10.20.30.40";
    s.toxFile = "/opt/show/deck.tox";
    s.mtGain = 0.5;
    s.sendOSCBeats = true;
    s.linkEnabled = true;
    s.linkStartStopSync = true;
    // A negative, fractional latency checks that the editor shows both the sign and the fraction
    // ("-12.5").
    s.linkLatencyMs = -12.5;
    return s;
}

/** The record the window hands over for `s`: its own controls only, device fields empty. */
Settings asApplied (Settings s)
{
    // nonDefaultSettings sets neither device string, so the records compared against this are
    // expected to carry both device strings empty.
    s.audioDevice = {};
    s.midiDevice = {};
    return s;
}

/** A component with an unopened device manager, recording every applied record. */
struct ComponentUnderTest
{
    // Members are built in declaration order, so deviceManager exists before component receives a
    // reference to it, and component is destroyed before it.
    explicit ComponentUnderTest (const Settings& s)
        : component (s, deviceManager)
    {
        // Each record is kept in arrival order, so tests can count the applies as well as inspect
        // their contents.
        component.onApply = [this] (Settings applied) { records.push_back (applied); };
        // 700 by 470 is the size the layout tests' pixel bounds are worked out for.
        component.setSize (700, 470);
    }

    juce::AudioDeviceManager deviceManager;
    SettingsWindowComponent component;
    std::vector<Settings> records;
};
} // namespace

//==============================================================================
TEST (SettingsWindowComponent, controlsShowTheSettings)
{
    const auto s = nonDefaultSettings();
    ComponentUnderTest t (s);
    auto& c = t.component;

    EXPECT_EQ (c.listenIpBox.getText(), "127.0.0.1");
    EXPECT_TRUE (c.multicastToggle.getToggleState());
    EXPECT_EQ (c.listenPortEditor.getText(), "4321");
    EXPECT_EQ (SettingsText::parseGain (c.gainEditor.getText()), 0.5);
    EXPECT_TRUE (c.oscToggle.getToggleState());
    EXPECT_EQ (c.oscIpBox.getText(), "10.20.30.40");
    EXPECT_EQ (c.oscIpBox.getItemText (0), "127.0.0.1");
    EXPECT_EQ (c.oscPortEditor.getText(), "9100");
    EXPECT_FALSE (c.syphonToggle.getToggleState());
    EXPECT_TRUE (c.touchEngineToggle.getToggleState());
    EXPECT_EQ (c.toxPathLabel.getText(), "/opt/show/deck.tox");
    EXPECT_EQ (c.versionLabel.getText(), ZV_VERSION);
    EXPECT_EQ (c.statusLabel.getText(), "");
    EXPECT_TRUE (c.oscBeatsToggle.getToggleState());
    EXPECT_TRUE (c.linkToggle.getToggleState());
    EXPECT_TRUE (c.linkStartStopToggle.getToggleState());
    EXPECT_EQ (c.linkLatencyEditor.getText(), "-12.5");
    EXPECT_EQ (c.linkHeading.getText(), "Ableton Link");
    // The window opens on the Main page, index 0.
    EXPECT_EQ (c.currentPage, 0);
    EXPECT_TRUE (t.records.empty()) << "building the controls must not apply anything";

    // There are five page buttons in page order. pageOfButton maps each button index to its page,
    // and only the first button starts toggled on.
    ASSERT_EQ (c.pageButtons.size(), 5);
    const char* names[] = { "Main", "Audio", "OSC", "Video", "TouchEngine" };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (c.pageButtons[i]->getButtonText(), names[i]);
        EXPECT_EQ ((int) c.pageOfButton[i], i);
        EXPECT_EQ (c.pageButtons[i]->getToggleState(), i == 0);
    }
}

TEST (SettingsWindowComponent, defaultsShowPlaceholdersAndFallbacks)
{
    // This address is not one of the machine's own, so the listen box falls back to item ID 1; the
    // record below shows that item is addresses[0].
    Settings s;
    s.ipAddress = "203.0.113.77"; // not an address of this machine
    s.oscIP = {};
    s.oscPort = 0;
    // A loaded port of 0 is shown and passed through as it is, although typing 0 into the listen
    // box is refused.
    s.port = 0;
    ComponentUnderTest t (s);
    auto& c = t.component;

    const auto addresses = SettingsText::localIPv4Addresses();
    ASSERT_FALSE (addresses.isEmpty());
    EXPECT_EQ (c.listenIpBox.getSelectedId(), 1);
    EXPECT_EQ (c.oscIpBox.getText(), "127.0.0.1");
    EXPECT_EQ (c.oscPortEditor.getText(), "8000");
    EXPECT_EQ (c.listenPortEditor.getText(), "0");
    EXPECT_EQ (c.toxPathLabel.getText(), "No .tox selected");

    // Applying without touching those controls stores what they show.
    c.applySettings();
    // applySettings hands over its record synchronously, so no pumping is needed before counting.
    ASSERT_EQ (t.records.size(), 1u);
    EXPECT_EQ (t.records[0].ipAddress, addresses[0]);
    EXPECT_EQ (t.records[0].oscIP, "127.0.0.1");
    EXPECT_EQ (t.records[0].oscPort, 8000);
    EXPECT_EQ (t.records[0].port, 0);
    EXPECT_EQ (t.records[0].toxFile, "");
}

// Each case builds a fresh component from nonDefaultSettings, makes one change, and expects
// exactly one record equal to asApplied(s) with only that case's field altered. Any other field
// that moves, or any second apply, fails the case. A case with an empty expect means the typed
// value was refused and the loaded value is sent again.
TEST (SettingsWindowComponent, eachControlChangeAppliesOneCompleteRecord)
{
    struct Case
    {
        const char* what;
        std::function<void (SettingsWindowComponent&)> change;
        std::function<void (Settings&)> expect;
    };

    const std::vector<Case> cases = {
        { "multicast toggle", [] (auto& c) { c.multicastToggle.triggerClick(); },
          [] (auto& s) { s.listenMulticast = false; } },
        { "OSC toggle", [] (auto& c) { c.oscToggle.triggerClick(); },
          [] (auto& s) { s.sendOSC = false; } },
        { "Syphon toggle", [] (auto& c) { c.syphonToggle.triggerClick(); },
          [] (auto& s) { s.syphonSpoutEnabled = true; } },
        { "TouchEngine toggle", [] (auto& c) { c.touchEngineToggle.triggerClick(); },
          [] (auto& s) { s.touchEngineEnabled = false; } },
        { "listen port", [] (auto& c) { typeAndReturn (c.listenPortEditor, " 3700 "); },
          [] (auto& s) { s.port = 3700; } },
        { "listen port not a port", [] (auto& c) { typeAndReturn (c.listenPortEditor, "  -12abc"); },
          [] (auto&) {} },
        { "listen port above the range",
          [] (auto& c) { typeAndReturn (c.listenPortEditor, "70000"); }, [] (auto&) {} },
        { "overlay port", [] (auto& c) { typeAndReturn (c.streamSettings.overlayPortEditor, "9876"); },
          [] (auto& s) { s.overlayPort = 9876; } },
        { "overlay port below the range",
          [] (auto& c) { typeAndReturn (c.streamSettings.overlayPortEditor, "-1"); }, [] (auto&) {} },
        { "gain", [] (auto& c) { typeAndReturn (c.gainEditor, "0.75"); },
          [] (auto& s) { s.mtGain = 0.75; } },
        { "gain not a number", [] (auto& c) { typeAndReturn (c.gainEditor, "abc"); },
          [] (auto& s) { s.mtGain = 0.0; } },
        { "gain above the range", [] (auto& c) { typeAndReturn (c.gainEditor, "1e300"); },
          [] (auto& s) { s.mtGain = 4.0; } },
        { "gain below the range", [] (auto& c) { typeAndReturn (c.gainEditor, "-1"); },
          [] (auto& s) { s.mtGain = 0.0; } },
        { "OSC port", [] (auto& c) { typeAndReturn (c.oscPortEditor, "9001"); },
          [] (auto& s) { s.oscPort = 9001; } },
        { "OSC port above the range", [] (auto& c) { typeAndReturn (c.oscPortEditor, "99999"); },
          [] (auto&) {} },
        { "OSC port 0", [] (auto& c) { typeAndReturn (c.oscPortEditor, "0"); },
          [] (auto& s) { s.oscPort = 8000; } },
        { "OSC IP typed",
          [] (auto& c) { c.oscIpBox.setText ("192.0.2.9", juce::sendNotificationSync); },
          [] (auto& s) { s.oscIP = "192.0.2.9"; } },
        { "OSC IP picked",
          [] (auto& c) { c.oscIpBox.setSelectedId (1, juce::sendNotificationSync); },
          [] (auto& s) { s.oscIP = "127.0.0.1"; } },
        { "beat messages toggle", [] (auto& c) { c.oscBeatsToggle.triggerClick(); },
          [] (auto& s) { s.sendOSCBeats = false; } },
        { "Link toggle", [] (auto& c) { c.linkToggle.triggerClick(); },
          [] (auto& s) { s.linkEnabled = false; } },
        { "Link start/stop toggle", [] (auto& c) { c.linkStartStopToggle.triggerClick(); },
          [] (auto& s) { s.linkStartStopSync = false; } },
        { "latency", [] (auto& c) { typeAndReturn (c.linkLatencyEditor, "33.5"); },
          [] (auto& s) { s.linkLatencyMs = 33.5; } },
        { "latency above the range", [] (auto& c) { typeAndReturn (c.linkLatencyEditor, "500"); },
          [] (auto& s) { s.linkLatencyMs = 100.0; } },
        { "latency below the range", [] (auto& c) { typeAndReturn (c.linkLatencyEditor, "-250"); },
          [] (auto& s) { s.linkLatencyMs = -100.0; } },
        { "latency not a number", [] (auto& c) { typeAndReturn (c.linkLatencyEditor, "abc"); },
          [] (auto& s) { s.linkLatencyMs = 0.0; } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        const auto s = nonDefaultSettings();
        ComponentUnderTest t (s);

        testCase.change (t.component);
        // Clicks and Return presses reach the component through the message loop, so the first
        // record is awaited for up to five seconds.
        ASSERT_TRUE (zvtest::pumpUntil ([&] { return ! t.records.empty(); }, 5000));
        zvtest::pumpFor (50); // a second, spurious apply would arrive here

        auto expected = asApplied (s);
        testCase.expect (expected);
        ASSERT_EQ (t.records.size(), 1u);
        expectSameSettings (expected, t.records[0]);
    }
}

TEST (SettingsWindowComponent, pickingAnotherListenAddressAppliesIt)
{
    const auto addresses = SettingsText::localIPv4Addresses();
    if (addresses.size() < 2)
        GTEST_SKIP() << "this machine has a single IPv4 address";

    const auto s = nonDefaultSettings();
    ComponentUnderTest t (s);
    // Item IDs are one-based, so the ID not currently selected is picked and addresses[other - 1]
    // is its text.
    const int other = t.component.listenIpBox.getSelectedId() == 1 ? 2 : 1;
    // With sendNotificationSync the selection applies at once, which is why the count is checked
    // without pumping.
    t.component.listenIpBox.setSelectedId (other, juce::sendNotificationSync);

    ASSERT_EQ (t.records.size(), 1u);
    auto expected = asApplied (s);
    expected.ipAddress = addresses[other - 1];
    expectSameSettings (expected, t.records[0]);
}

// Inserted text passes through the editor's filter: the letter is dropped and the digits "1234567"
// are cut to five characters, "12345".
TEST (SettingsWindowComponent, oscPortEditorAdmitsFiveDigitsOnly)
{
    ComponentUnderTest t (Settings {});
    auto& editor = t.component.oscPortEditor;
    editor.setText ({}, false);
    editor.insertTextAtCaret ("12a34567");
    EXPECT_EQ (editor.getText(), "12345");
}

// Each editor is emptied and given "12" one keystroke at a time. Only the focus-loss handler
// applies, and it does so synchronously.
TEST (SettingsWindowComponent, editorsApplyOnFocusLossNotOnEveryKeystroke)
{
    const auto s = nonDefaultSettings();
    ComponentUnderTest t (s);

    for (auto* editor :
         { &t.component.listenPortEditor, &t.component.gainEditor, &t.component.oscPortEditor })
    {
        // Records are cleared for each editor, so at the end records[0] is the OSC port's apply.
        t.records.clear();
        editor->setText ({}, false);
        editor->insertTextAtCaret ("1");
        editor->insertTextAtCaret ("2");
        zvtest::pumpFor (20);
        EXPECT_TRUE (t.records.empty()) << "typing alone applies nothing";

        // What the editor runs when the user moves on to another control. (Real keyboard focus
        // needs a window manager, which the test display does not have.)
        ASSERT_TRUE (editor->onFocusLost != nullptr);
        editor->onFocusLost();
        ASSERT_EQ (t.records.size(), 1u);
    }

    // The final record is complete: it still carries the listen port 12 and the gain 12, which
    // parseGain clamps to 4, both from the earlier editors.
    auto expected = asApplied (s);
    expected.port = 12;
    expected.mtGain = 4.0; // the most the gain goes
    expected.oscPort = 12;
    expectSameSettings (expected, t.records[0]);
}

// Setting text without notification stands for typing that was never confirmed. applyPendingEdits
// returns true only when it applies something, and then it applies exactly once.
TEST (SettingsWindowComponent, textTypedAndNotConfirmedIsAppliedOnceWhenTheWindowGoes)
{
    struct Case
    {
        const char* what;
        std::function<void (SettingsWindowComponent&)> type;
        std::function<void (Settings&)> expect;
    };

    const std::vector<Case> cases = {
        { "listen port", [] (auto& c) { c.listenPortEditor.setText ("5555", false); },
          [] (auto& s) { s.port = 5555; } },
        { "gain", [] (auto& c) { c.gainEditor.setText ("0.25", false); },
          [] (auto& s) { s.mtGain = 0.25; } },
        { "OSC port",
          [] (auto& c)
          {
              // The editor is cleared and the digits inserted at the caret, so they pass through
              // its five-digit filter as typed keys do.
              c.oscPortEditor.setText ({}, false);
              c.oscPortEditor.insertTextAtCaret ("9002");
          },
          [] (auto& s) { s.oscPort = 9002; } },
        { "OSC address, still in the box's editor",
          [] (auto& c)
          {
              // The combo box edits its text in a child Label, and opening that label's editor is
              // how a user types a new address. applyPendingEdits has to read the still-open
              // editor, because the box's own text is unchanged.
              for (auto* child : c.oscIpBox.getChildren())
              {
                  if (auto* label = dynamic_cast<juce::Label*> (child))
                  {
                      label->showEditor();
                      ASSERT_NE (label->getCurrentTextEditor(), nullptr);
                      label->getCurrentTextEditor()->setText ("192.0.2.77", false);
                  }
              }
              ASSERT_EQ (c.oscIpBox.getText(), "10.20.30.40") << "not committed yet";
          },
          [] (auto& s) { s.oscIP = "192.0.2.77"; } },
        { "Link latency", [] (auto& c) { c.linkLatencyEditor.setText ("12.5", false); },
          [] (auto& s) { s.linkLatencyMs = SettingsText::parseLatencyMs ("12.5"); } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        const auto s = nonDefaultSettings();
        ComponentUnderTest t (s);
        EXPECT_FALSE (t.component.applyPendingEdits()) << "nothing typed yet";

        testCase.type (t.component);
        zvtest::pumpFor (20);
        ASSERT_TRUE (t.records.empty()) << "typing alone applies nothing";

        EXPECT_TRUE (t.component.applyPendingEdits());
        zvtest::pumpFor (50); // a second, spurious apply would arrive here
        auto expected = asApplied (s);
        testCase.expect (expected);
        ASSERT_EQ (t.records.size(), 1u);
        expectSameSettings (expected, t.records[0]);

        // After the apply, what the boxes show matches what was handed over, so a second call
        // finds nothing to do.
        EXPECT_FALSE (t.component.applyPendingEdits()) << "applied once only";
        EXPECT_EQ (t.records.size(), 1u);
    }

    // Confirmed with Return: nothing is pending any more.
    ComponentUnderTest t (nonDefaultSettings());
    typeAndReturn (t.component.gainEditor, "0.5");
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return ! t.records.empty(); }, 5000));
    EXPECT_FALSE (t.component.applyPendingEdits());
    EXPECT_EQ (t.records.size(), 1u);
}

//==============================================================================
TEST (SettingsWindowComponent, statusFollowsTheProviderWithTroubleColours)
{
    ComponentUnderTest t (Settings {});
    auto& c = t.component;
    // Reads the label's text colour as a raw ARGB value, so it can be compared with the two
    // constants used below.
    const auto colourOfStatus = [&]
    { return c.statusLabel.findColour (juce::Label::textColourId).getARGB(); };

    // No provider: the status stays empty.
    zvtest::pumpFor (600);
    EXPECT_EQ (c.statusLabel.getText(), "");

    juce::String status = "WARNING: frame dropped";
    c.statusProvider = [&] { return status; };
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return c.statusLabel.getText() == status; }, 5000));
    EXPECT_EQ (colourOfStatus(), 0xffe65a5au);

    status = "Running";
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return c.statusLabel.getText() == status; }, 5000));
    EXPECT_EQ (colourOfStatus(), 0xff96c896u);

    // Lower-case "failed" still gets the trouble colour, as in isTroubleStatus, which ignores
    // case.
    status = "load failed: no such file";
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return c.statusLabel.getText() == status; }, 5000));
    EXPECT_EQ (colourOfStatus(), 0xffe65a5au);

    // Empty status text takes the non-trouble colour.
    status = {};
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return c.statusLabel.getText().isEmpty(); }, 5000));
    EXPECT_EQ (colourOfStatus(), 0xff96c896u);
    // Status updates never apply a record.
    EXPECT_TRUE (t.records.empty());
}

TEST (SettingsWindowComponent, outputStatusLinesFollowTheirProvidersOnTheirPages)
{
    ComponentUnderTest t (Settings {});
    auto& c = t.component;
    juce::String osc, audio;
    c.oscStatusProvider = [&] { return osc; };
    c.audioStatusProvider = [&] { return audio; };

    // The expected colour of each line is set per case in this table. Both lines are polled on the
    // same ticks, so one pump must find both texts matching.
    const struct
    {
        const char* osc;
        bool oscTrouble;
        const char* audio;
        bool audioTrouble;
    } cases[] = {
        { "Sending to 10.0.0.5:8000", false, "Output: system (JACK)", false },
        { "Cannot resolve venue-pc", true, "Waiting for system (JACK)", true },
        { "Resolving venue-pc", false, "No audio output", true },
        { "", false, "", false },
    };
    const auto colourOf = [] (const juce::Label& label)
    { return label.findColour (juce::Label::textColourId).getARGB(); };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.osc);
        osc = testCase.osc;
        audio = testCase.audio;
        ASSERT_TRUE (zvtest::pumpUntil (
            [&]
            { return c.oscStatusLabel.getText() == osc && c.audioStatusLabel.getText() == audio; },
            5000));
        EXPECT_EQ (colourOf (c.oscStatusLabel), testCase.oscTrouble ? 0xffe65a5au : 0xff96c896u);
        EXPECT_EQ (colourOf (c.audioStatusLabel),
                   testCase.audioTrouble ? 0xffe65a5au : 0xff96c896u);
    }

    // The OSC line sits on the right of the page's heading row (the page below is full), the
    // audio line below the gain box; each shows with its page only.
    using R = juce::Rectangle<int>;
    c.showPage (SettingsWindowComponent::oscPage);
    // The OSC line is right-aligned inside the 504-pixel heading row that starts at x 178: 178 +
    // 504 - 320 = 362.
    EXPECT_EQ (c.oscStatusLabel.getBounds(), R (178 + 504 - 320, 16, 320, 28));
    EXPECT_EQ (c.oscHeading.getBounds(), R (178, 16, 504, 28));
    EXPECT_TRUE (c.oscStatusLabel.isVisible());
    EXPECT_FALSE (c.audioStatusLabel.isVisible());
    c.showPage (SettingsWindowComponent::audioPage);
    EXPECT_EQ (c.audioStatusLabel.getBounds(), R (178, 238, 504, 24));
    EXPECT_TRUE (c.audioStatusLabel.isVisible());
    EXPECT_FALSE (c.oscStatusLabel.isVisible());
    EXPECT_TRUE (t.records.empty());
}

// The repaint counter replaces the label's drawing, which only matters for what it counts. The
// touchEngine page is shown so that the status label is the one on screen.
TEST (SettingsWindowComponent, unchangedStatusDoesNotRepaint)
{
    ComponentUnderTest t (Settings {});
    auto& c = t.component;
    c.showPage (SettingsWindowComponent::touchEnginePage);

    // Counts the label's repaint requests; it takes the label's drawing over, which is fine here.
    auto* counter = &zvtest::attachRepaintCounter (c.statusLabel);

    int calls = 0;
    juce::String status = "Running";
    c.statusProvider = [&]
    {
        ++calls;
        return status;
    };
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return c.statusLabel.getText() == status; }, 5000));
    EXPECT_GT (counter->count, 0) << "the changed status is repainted";

    // Several more ticks with the same text: the label is not repainted.
    const int repaintsBefore = counter->count;
    const int callsBefore = calls;
    // Waiting for three more provider calls means three more ticks. The text is the same on each,
    // and none of them may repaint the label.
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return calls >= callsBefore + 3; }, 10000));
    EXPECT_EQ (counter->count, repaintsBefore);

    // A new text is repainted again.
    status = "error 7";
    // A changed text must cause a repaint again, so the counting above proves nothing just by the
    // label never repainting.
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return counter->count > repaintsBefore; }, 5000));
}

//==============================================================================
TEST (SettingsWindowComponent, chooserResultOnlyAnExistingFileChangesThePath)
{
    // createTempFile only yields an unused name, and createDirectory then makes it a folder to put
    // the .tox file in.
    const auto folder = juce::File::createTempFile ("tox-folder");
    ASSERT_TRUE (folder.createDirectory());
    const auto tox = folder.getChildFile ("show.tox");
    ASSERT_TRUE (tox.replaceWithText ("component"));

    const auto s = nonDefaultSettings();
    ComponentUnderTest t (s);
    auto& c = t.component;

    // A null File, a directory and a missing file are each ignored: the path, its label and the
    // record list all stay as loaded.
    for (const auto& nothing : { juce::File(), folder, folder.getChildFile ("missing.tox") })
    {
        c.toxFileChosen (nothing);
        EXPECT_EQ (c.toxPath, "/opt/show/deck.tox") << nothing.getFullPathName();
        EXPECT_EQ (c.toxPathLabel.getText(), "/opt/show/deck.tox");
    }
    EXPECT_TRUE (t.records.empty());

    // An existing file is taken at once and applied synchronously as one complete record.
    c.toxFileChosen (tox);
    EXPECT_EQ (c.toxPathLabel.getText(), tox.getFullPathName());
    ASSERT_EQ (t.records.size(), 1u);
    auto expected = asApplied (s);
    expected.toxFile = tox.getFullPathName();
    expectSameSettings (expected, t.records[0]);

    folder.deleteRecursively();
}

TEST (SettingsWindowComponent, browseOpensAChooserThatDiesWithTheWindow)
{
    // The component is on the heap so it can be destroyed partway through the test while the
    // chooser is still open.
    auto t = std::make_unique<ComponentUnderTest> (nonDefaultSettings());
    t->component.browseToxButton.triggerClick();
    // The chooser is created through the message loop after the click, so its pointer is awaited
    // rather than checked at once.
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return t->component.fileChooser != nullptr; }, 5000));
    zvtest::pumpFor (200);

    // Closing the settings while the chooser is still open must neither crash nor apply.
    t.reset();
    zvtest::pumpFor (200);
}

//==============================================================================
TEST (SettingsWindowComponent, pageButtonsShowOnePageAtATime)
{
    ComponentUnderTest t (Settings {});
    auto& c = t.component;

    // Pages are clicked from the last back to the first, so each click moves away from the page
    // shown before it. pageComponents lists the controls of each page, and only the current page's
    // controls may be visible.
    for (int page = 4; page >= 0; --page)
    {
        c.pageButtons[page]->triggerClick();
        ASSERT_TRUE (zvtest::pumpUntil ([&] { return c.currentPage == page; }, 5000));
        for (int p = 0; p < 5; ++p)
        {
            EXPECT_EQ (c.pageButtons[p]->getToggleState(), p == page);
            for (auto* component : c.pageComponents[(size_t) p])
                EXPECT_EQ (component->isVisible(), p == page)
                    << "page " << p << " while showing " << page;
        }
    }

    // The page already shown: a click keeps it selected rather than toggling it off.
    c.pageButtons[0]->triggerClick();
    zvtest::pumpFor (50);
    EXPECT_TRUE (c.pageButtons[0]->getToggleState());
    EXPECT_EQ (c.currentPage, 0);
    EXPECT_TRUE (t.records.empty());
}

TEST (SettingsWindowComponent, layoutAtWindowSize)
{
    ComponentUnderTest t (Settings {});
    auto& c = t.component;
    using R = juce::Rectangle<int>;

    // The page column is 160 pixels wide, and five buttons of 94 pixels fill the full 470-pixel
    // height.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (c.pageButtons[i]->getBounds(), R (0, i * 94, 160, 94));
    // The content column starts at x 178 and is 504 wide, ending at 682, 18 pixels short of the
    // right edge. The version label's bottom is at 436 + 18 = 454.
    EXPECT_EQ (c.versionLabel.getBounds(), R (178, 436, 504, 18));

    EXPECT_EQ (c.listenIpLabel.getBounds(), R (178, 16, 504, 24));
    // A field is a 24-pixel label, an 8-pixel gap and then a 30-pixel control: 16 + 24 + 8 = 48,
    // and 48 + 30 + 8 = 86 for the next label.
    EXPECT_EQ (c.listenIpBox.getBounds(), R (178, 48, 504, 30));
    EXPECT_EQ (c.listenPortLabel.getBounds(), R (178, 86, 504, 24));
    EXPECT_EQ (c.listenPortEditor.getBounds(), R (178, 118, 504, 30));
    EXPECT_EQ (c.multicastToggle.getBounds(), R (178, 156, 504, 30));

    // No device open: no toggles, but one empty 38-pixel row between "Outputs" and the gain.
    c.showPage (SettingsWindowComponent::audioPage);
    EXPECT_TRUE (c.outputToggles.isEmpty());
    EXPECT_EQ (c.audioHeading.getBounds(), R (178, 16, 504, 28));
    EXPECT_EQ (c.deviceBox.getBounds(), R (178, 52, 504, 30));
    EXPECT_EQ (c.outputsLabel.getBounds(), R (178, 90, 504, 24));
    // The output toggles start at 90 + 24 + 8 = 122. One empty 38-pixel row and an 8-pixel gap
    // give 168 for the gain label, and the gain editor sits at 168 + 24 + 8 = 200.
    EXPECT_EQ (c.gainLabel.getBounds(), R (178, 122 + 38 + 8, 504, 24));
    EXPECT_EQ (c.gainEditor.getBounds(), R (178, 200, 504, 30));

    c.showPage (SettingsWindowComponent::oscPage);
    EXPECT_EQ (c.oscHeading.getBounds(), R (178, 16, 504, 28));
    EXPECT_EQ (c.oscToggle.getBounds(), R (178, 52, 504, 30));
    EXPECT_EQ (c.oscIpLabel.getBounds(), R (178, 90, 504, 24));
    EXPECT_EQ (c.oscIpBox.getBounds(), R (178, 122, 504, 30));
    EXPECT_EQ (c.oscPortLabel.getBounds(), R (178, 160, 504, 24));
    EXPECT_EQ (c.oscPortEditor.getBounds(), R (178, 192, 504, 30));
    // Below the announcement controls: beat messages, then the Link part, all above the version.
    EXPECT_EQ (c.oscBeatsToggle.getBounds(), R (178, 230, 504, 30));
    EXPECT_EQ (c.linkHeading.getBounds(), R (178, 268, 504, 24));
    // The two Link toggles share one row: 244 + 8 + 252 = 504, so the second starts at 178 + 244 +
    // 8 = 430.
    EXPECT_EQ (c.linkToggle.getBounds(), R (178, 300, 244, 30));
    EXPECT_EQ (c.linkStartStopToggle.getBounds(), R (430, 300, 252, 30));
    // The latency label and editor split the row 414 + 90 = 504 with no gap.
    EXPECT_EQ (c.linkLatencyLabel.getBounds(), R (178, 338, 414, 30));
    EXPECT_EQ (c.linkLatencyEditor.getBounds(), R (592, 338, 90, 30));
    EXPECT_EQ (c.linkStatusLabel.getBounds(), R (178, 376, 504, 20));

    c.showPage (SettingsWindowComponent::videoPage);
    EXPECT_EQ (c.videoHeading.getBounds(), R (178, 16, 504, 28));
    EXPECT_EQ (c.syphonToggle.getBounds(), R (178, 52, 504, 30));

    c.showPage (SettingsWindowComponent::touchEnginePage);
    EXPECT_EQ (c.touchEngineHeading.getBounds(), R (178, 16, 504, 28));
    EXPECT_EQ (c.touchEngineToggle.getBounds(), R (178, 52, 504, 30));
    EXPECT_EQ (c.browseToxButton.getBounds(), R (178, 90, 110, 30));
    // The path label starts after the 110-pixel button and a 6-pixel gap, at 178 + 110 + 6 = 294,
    // and runs to 682, a width of 388.
    EXPECT_EQ (c.toxPathLabel.getBounds(), R (294, 90, 388, 30));
    EXPECT_EQ (c.statusLabel.getBounds(), R (178, 128, 504, 40));
}

// A listen port out of range is refused in its box, as the OSC port is: the box goes back to the
// port in use and nothing moves (a typo must not put the feed or the page on another port).
TEST (SettingsWindowComponent, listenAndOverlayPortBoxesRefuseWhatIsNotAPort)
{
    // Both boxes share one rule. A refused entry still applies a record, but the box resets to the
    // port in use: 4321 loaded for listening, and 8765 as the overlay box shows it for these
    // settings. " 3650" is accepted and shown trimmed.
    const struct
    {
        const char* typed;
        const char* listenShown;
        const char* overlayShown;
    } cases[] = {
        { "70000", "4321", "8765" }, { "-1", "4321", "8765" },   { "0", "4321", "8765" },
        { "", "4321", "8765" },      { "80a", "4321", "8765" },  { "65536", "4321", "8765" },
        { "65535", "65535", "65535" }, { " 3650", "3650", "3650" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        ComponentUnderTest t (nonDefaultSettings());
        typeAndReturn (t.component.listenPortEditor, c.typed);
        typeAndReturn (t.component.streamSettings.overlayPortEditor, c.typed);
        // Each Return hands over one record, refused or not, so two records are awaited.
        ASSERT_TRUE (zvtest::pumpUntil ([&] { return t.records.size() == 2; }, 5000));
        EXPECT_EQ (t.component.listenPortEditor.getText(), c.listenShown);
        EXPECT_EQ (t.component.streamSettings.overlayPortEditor.getText(), c.overlayShown);
        EXPECT_EQ (juce::String (t.records.back().port), c.listenShown);
        EXPECT_EQ (juce::String (t.records.back().overlayPort), c.overlayShown);
        EXPECT_FALSE (t.component.applyPendingEdits()) << "what the boxes show is applied";
    }

    // A port refused after a port was taken keeps the one taken last.
    ComponentUnderTest t (nonDefaultSettings());
    typeAndReturn (t.component.listenPortEditor, "5000");
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return t.records.size() == 1; }, 5000));
    typeAndReturn (t.component.listenPortEditor, "99999");
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return t.records.size() == 2; }, 5000));
    EXPECT_EQ (t.component.listenPortEditor.getText(), "5000");
    EXPECT_EQ (t.records.back().port, 5000);
}

// The latency field shows what was applied: a typed value out of range is replaced by its bound.
// The Link status line follows its provider.
TEST (SettingsWindowComponent, gainAndOscPortBoxesShowTheValuesInUseOnceApplied)
{
    // After a Return each box shows the value actually applied. The gain "1e300" becomes "4" and
    // "-1" becomes "0"; the OSC port "0" becomes "8000", and "99999" is refused, leaving the
    // loaded 9100.
    const struct
    {
        const char* gainTyped;
        const char* gainShown;
        const char* portTyped;
        const char* portShown;
    } cases[] = {
        { "1e300", "4", "99999", "9100" }, // the port in use stays
        { "-1", "0", "0", "8000" },
        { "0.75", "0.75", "9001", "9001" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gainTyped);
        ComponentUnderTest t (nonDefaultSettings());
        typeAndReturn (t.component.gainEditor, c.gainTyped);
        typeAndReturn (t.component.oscPortEditor, c.portTyped);
        ASSERT_TRUE (zvtest::pumpUntil ([&] { return t.records.size() == 2; }, 5000));
        EXPECT_EQ (t.component.gainEditor.getText(), c.gainShown);
        EXPECT_EQ (t.component.oscPortEditor.getText(), c.portShown);
        EXPECT_EQ (juce::String (t.records.back().oscPort), c.portShown);
        EXPECT_FALSE (t.component.applyPendingEdits()) << "what the boxes show is applied";
    }

    // A port refused after a port was taken keeps the one taken last.
    ComponentUnderTest t (nonDefaultSettings());
    typeAndReturn (t.component.oscPortEditor, "9300");
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return t.records.size() == 1; }, 5000));
    typeAndReturn (t.component.oscPortEditor, "70000");
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return t.records.size() == 2; }, 5000));
    EXPECT_EQ (t.component.oscPortEditor.getText(), "9300");
    EXPECT_EQ (t.records.back().oscPort, 9300);

    // A settings file can hold any gain: the box shows it clamped.
    Settings loud;
    loud.mtGain = 1e300;
    ComponentUnderTest t2 (loud);
    EXPECT_EQ (t2.component.gainEditor.getText(), "4");
}

TEST (SettingsWindowComponent, latencyFieldShowsTheClampedValueAndLinkStatusFollows)
{
    ComponentUnderTest t (Settings {});
    auto& c = t.component;
    EXPECT_EQ (c.linkLatencyEditor.getText(), "0");
    // 500 is clamped to 100, both in the record and in the field's text.
    typeAndReturn (c.linkLatencyEditor, "500");
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return ! t.records.empty(); }, 5000));
    EXPECT_EQ (c.linkLatencyEditor.getText(), "100");
    ASSERT_EQ (t.records.size(), 1u);
    EXPECT_EQ (t.records[0].linkLatencyMs, 100.0);

    juce::String linkStatus = "Link · 2 peers · 124.00 BPM · led by deck 2";
    // The Link line is polled from its provider like the other status lines, and it empties when
    // the provider returns empty text.
    c.linkStatusProvider = [&] { return linkStatus; };
    ASSERT_TRUE (
        zvtest::pumpUntil ([&] { return c.linkStatusLabel.getText() == linkStatus; }, 5000));
    linkStatus = {};
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return c.linkStatusLabel.getText().isEmpty(); }, 5000));

    // A settings file can hold any number: the field shows it clamped.
    Settings far;
    far.linkLatencyMs = -400.0;
    // A loaded latency out of range is shown clamped, at -100.
    ComponentUnderTest t2 (far);
    EXPECT_EQ (t2.component.linkLatencyEditor.getText(), "-100");
}

TEST (SettingsWindowComponent, tinySizesGiveZeroNeverNegative)
{
    ComponentUnderTest t (Settings {});
    auto& c = t.component;

    // At sizes far below the layout's needs, every child on every page must get a width and height
    // of zero or more. At height 0, every child's height must be exactly 0.
    for (auto size :
         { juce::Point<int> (0, 0), juce::Point<int> (20, 40), juce::Point<int> (170, 60) })
    {
        c.setSize (size.x, size.y);
        for (int page = 0; page < 5; ++page)
        {
            c.showPage (page);
            for (auto* child : c.getChildren())
            {
                EXPECT_GE (child->getWidth(), 0);
                EXPECT_GE (child->getHeight(), 0);
                if (size.y == 0)
                    EXPECT_EQ (child->getHeight(), 0) << child->getName();
            }
        }
    }
}

//==============================================================================
TEST (SettingsWindow, fixedSizeWindowHandsRecordsToItsOwnerAndClosesThroughIt)
{
    juce::AudioDeviceManager deviceManager;
    auto window = std::make_unique<SettingsWindow> ("Settings", juce::Colour (0xff555555),
                                                    juce::DocumentWindow::allButtons,
                                                    nonDefaultSettings(), deviceManager);
    // The peer exists once the window is on the desktop, which is when its style flags can be
    // read.
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return window->getPeer() != nullptr; }, 10000));

    EXPECT_EQ (window->getName(), "Settings");
    EXPECT_FALSE (window->isResizable());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getContentComponent(), window->content.get());
    EXPECT_EQ (window->content->getWidth(), 700);
    EXPECT_EQ (window->content->getHeight(), 470);
    // Although allButtons is passed, the flags show only a close button, with no minimise or
    // maximise button and no resizing.
    const int styleFlags = window->getDesktopWindowStyleFlags();
    EXPECT_NE (styleFlags & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_EQ (styleFlags & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_EQ (styleFlags & juce::ComponentPeer::windowHasMaximiseButton, 0);
    EXPECT_EQ (styleFlags & juce::ComponentPeer::windowIsResizable, 0);

    std::vector<Settings> received;
    // onSettingsChanged receives each record the content applies.
    window->onSettingsChanged = [&] (Settings s) { received.push_back (s); };
    window->content->multicastToggle.triggerClick();
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return ! received.empty(); }, 5000));
    EXPECT_FALSE (received[0].listenMulticast);

    // The owner destroys the window inside onClose and then still uses what it captured.
    bool closedAndReloaded = false;
    juce::Component::SafePointer<SettingsWindow> watcher (window.get());
    // The owner destroys the window from inside onClose and then reads its own capture.
    // closeButtonPressed must leave that callback usable after the window holding it is gone.
    window->onClose = [&, padding = std::string (256, 'x')]
    {
        window.reset();
        closedAndReloaded = padding.size() == 256;
    };
    watcher->closeButtonPressed();
    EXPECT_TRUE (closedAndReloaded);
    // SafePointer turns null once the window is deleted, which confirms that onClose really
    // destroyed it.
    EXPECT_EQ (watcher.getComponent(), nullptr);
}

TEST (SettingsWindow, closingHandsOverWhatWasTypedBeforeItCloses)
{
    juce::AudioDeviceManager deviceManager;
    auto window = std::make_unique<SettingsWindow> ("Settings", juce::Colour (0xff555555),
                                                    juce::DocumentWindow::allButtons,
                                                    nonDefaultSettings(), deviceManager);
    juce::StringArray events;
    window->onSettingsChanged = [&] (Settings s)
    { events.add ("gain " + juce::String (s.mtGain)); };
    window->onClose = [&]
    {
        events.add ("close");
        window.reset();
    };

    // "0.3" is typed without confirmation; closing must apply it before onClose runs, as the
    // recorded order shows.
    window->content->gainEditor.setText ("0.3", false);
    window->closeButtonPressed();
    EXPECT_EQ (events.joinIntoString (", "), "gain 0.3, close");
}

//==============================================================================
// The Video page's overlay and set list controls: each change hands over a whole record, and the
// fields without a control (the set list minimum, the folder until one is chosen, the device
// state) keep what was loaded.
TEST (SettingsWindowComponent, overlayAndSetListControlsKeepWhatHasNoControl)
{
    auto s = nonDefaultSettings();
    s.overlayListen = "127.0.0.1";
    s.overlayPort = 8765;
    s.setListMinSeconds = 45;
    s.setListFolder = "/srv/sets";
    s.overlayKey = "0123456789abcdef0123456789abcdef";
    s.audioDevice = "<DEVICESETUP/>";
    // Fields with no control are loaded with distinct values so that any apply which overwrote
    // them would show.
    ComponentUnderTest t (s);
    auto& c = t.component;
    auto& v = c.streamSettings; // the Video page's stream controls

    // A click is delivered through the message loop.
    const auto click = [&] (juce::Button& button)
    {
        const auto before = t.records.size();
        button.triggerClick();
        ASSERT_TRUE (zvtest::pumpUntil ([&] { return t.records.size() > before; }, 5000));
    };
    click (v.overlayToggle);
    typeAndReturn (v.overlayListenEditor, "0.0.0.0");
    typeAndReturn (v.overlayPortEditor, "9001");
    click (v.setListToggle);
    // Two clicks and two Returns give four records, and the last one carries all four changes
    // together.
    ASSERT_EQ (t.records.size(), 4u);
    const auto& last = t.records.back();
    EXPECT_TRUE (last.overlayEnabled);
    EXPECT_EQ (last.overlayListen, "0.0.0.0");
    EXPECT_EQ (last.overlayPort, 9001);
    EXPECT_TRUE (last.setListEnabled);
    EXPECT_EQ (last.setListMinSeconds, 45);
    EXPECT_EQ (last.setListFolder, "/srv/sets");
    EXPECT_EQ (last.overlayKey, s.overlayKey);
    EXPECT_EQ (last.audioDevice, "<DEVICESETUP/>");
    EXPECT_TRUE (last.linkEnabled); // and every other page's controls as they are

    // A new key differs from the loaded one, is 32 characters long and appears in the key label.
    // The set list folder label is left as loaded.
    click (v.newKeyButton);
    ASSERT_EQ (t.records.size(), 5u);
    EXPECT_NE (t.records.back().overlayKey, s.overlayKey);
    EXPECT_EQ (t.records.back().overlayKey.length(), 32);
    EXPECT_TRUE (v.overlayKeyLabel.getText().contains (t.records.back().overlayKey));
    EXPECT_EQ (v.setListFolderLabel.getText(), "/srv/sets");

    juce::String status = "Cannot serve on 0.0.0.0:9001: port taken";
    v.overlayStatusProvider = [&] { return status; };
    // Calling timerCallback directly polls the providers at once, with no waiting on the timer.
    c.timerCallback();
    EXPECT_EQ (v.overlayStatusLabel.getText(), status);
    EXPECT_EQ (v.overlayStatusLabel.findColour (juce::Label::textColourId),
               juce::Colour (SettingsWindowComponent::troubleColour));
    status = "Serving http://192.168.1.20:9001/overlay?key=" + t.records.back().overlayKey;
    c.timerCallback();
    EXPECT_EQ (v.overlayStatusLabel.getText(), status);
    EXPECT_EQ (v.overlayStatusLabel.findColour (juce::Label::textColourId),
               juce::Colour (SettingsWindowComponent::fineColour));

    // The controls are on the Video page, below frame publishing, inside the window.
    c.showPage (SettingsWindowComponent::videoPage);
    // Maps a stream control's bounds from streamSettings' coordinates into the component's own, so
    // they can be compared with controls placed directly on it.
    const auto inWindow = [&] (juce::Component& child)
    { return c.getLocalArea (&v, child.getBounds()); };
    EXPECT_TRUE (v.isVisible());
    // The stream controls sit below the frame-publishing toggle and end above the version label.
    EXPECT_GT (inWindow (v.overlayToggle).getY(), c.syphonToggle.getBottom());
    EXPECT_LE (inWindow (v.nowPlayingToggle).getBottom(), c.versionLabel.getY());
    EXPECT_FALSE (inWindow (v.setListStatusLabel).isEmpty());
    c.showPage (SettingsWindowComponent::mainPage);
    // On another page the whole stream panel is hidden.
    EXPECT_FALSE (v.isVisible());
}
