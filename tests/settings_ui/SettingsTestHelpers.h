#pragma once

#include "main/Settings.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace settingstest
{
/** Every field of two records, compared one by one so a failure names the field. */
inline void expectSameSettings (const Settings& expected, const Settings& actual)
{
    EXPECT_EQ (expected.ipAddress, actual.ipAddress);
    EXPECT_EQ (expected.listenMulticast, actual.listenMulticast);
    EXPECT_EQ (expected.port, actual.port);
    EXPECT_EQ (expected.oscPort, actual.oscPort);
    EXPECT_EQ (expected.sendOSC, actual.sendOSC);
    EXPECT_EQ (expected.syphonSpoutEnabled, actual.syphonSpoutEnabled);
    EXPECT_EQ (expected.touchEngineEnabled, actual.touchEngineEnabled);
    EXPECT_EQ (expected.oscIP, actual.oscIP);
    EXPECT_EQ (expected.midiDevice, actual.midiDevice);
    EXPECT_EQ (expected.audioDevice, actual.audioDevice);
    EXPECT_EQ (expected.toxFile, actual.toxFile);
    EXPECT_EQ (expected.mtGain, actual.mtGain);
    EXPECT_EQ (expected.sendOSCBeats, actual.sendOSCBeats);
    EXPECT_EQ (expected.linkEnabled, actual.linkEnabled);
    EXPECT_EQ (expected.linkStartStopSync, actual.linkStartStopSync);
    EXPECT_EQ (expected.linkLatencyMs, actual.linkLatencyMs);
}

/** Types `text` into `editor` and presses Return, as a user would. */
inline void typeAndReturn (juce::TextEditor& editor, const juce::String& text)
{
    editor.setText (text, false);
    editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
}
} // namespace settingstest
