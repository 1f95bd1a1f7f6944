#include "main/SettingsFile.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

TEST (SettingsFile, placeholder)
{
    Settings s;
    EXPECT_EQ (s.port, 3650);
}
