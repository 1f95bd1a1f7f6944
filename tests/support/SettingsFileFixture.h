#pragma once

#include "main/SettingsFile.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

namespace zvtest
{
/** A fresh temporary application-data folder per test, with the settings file written as raw
    text and read back through the program's own loader. */
class SettingsFileFixture : public ::testing::Test
{
protected:
    void SetUp() override { clearTemporaryHome(); }

    static void writeSettingsText (const juce::String& text)
    {
        ASSERT_TRUE (getSettingsFolder().createDirectory());
        ASSERT_TRUE (getSettingsFile().replaceWithText (text));
    }

    static Settings load()
    {
        Settings s;
        loadSettings (s);
        return s;
    }

    /** Every member as a default-made Settings has it. */
    static void expectDefaults (const Settings& s)
    {
        const Settings d;
        EXPECT_EQ (s.ipAddress, d.ipAddress);
        EXPECT_EQ (s.listenMulticast, d.listenMulticast);
        EXPECT_EQ (s.port, d.port);
        EXPECT_EQ (s.oscPort, d.oscPort);
        EXPECT_EQ (s.sendOSC, d.sendOSC);
        EXPECT_EQ (s.syphonSpoutEnabled, d.syphonSpoutEnabled);
        EXPECT_EQ (s.touchEngineEnabled, d.touchEngineEnabled);
        EXPECT_EQ (s.oscIP, d.oscIP);
        EXPECT_EQ (s.midiDevice, d.midiDevice);
        EXPECT_EQ (s.audioDevice, d.audioDevice);
        EXPECT_EQ (s.toxFile, d.toxFile);
        EXPECT_EQ (s.mtGain, d.mtGain);
    }
};
} // namespace zvtest
