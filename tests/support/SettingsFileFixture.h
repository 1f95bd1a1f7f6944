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
};
} // namespace zvtest
