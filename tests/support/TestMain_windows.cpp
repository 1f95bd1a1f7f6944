// Test entry point shared by every test binary on Windows (run under Wine by the test command).
//
// The test prefix (scripts/windows/wine.sh) names the user's folders through the variable
// ZV_TEST_HOME ("%ZV_TEST_HOME%\AppData\Roaming", "...\Documents"); Wine expands it from the
// process's environment. So each test binary points it at a fresh temporary folder before JUCE
// resolves any special location, and writes settings, cache files and set lists only there. Where
// the user's folders do not follow the variable (real Windows, another prefix) the binary refuses
// to run rather than touch the real user's files. The folder is removed at exit unless
// ZV_TEST_KEEP_HOME is set.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <windows.h>

int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("zv-test-home");
    if (! home.createDirectory())
        return 2;
    const auto homePath = home.getFullPathName();
    // The process environment, which the shell expands the folders' names from (and the C
    // library's copy, for getenv).
    SetEnvironmentVariableW (L"ZV_TEST_HOME", homePath.toWideCharPointer());
    _wputenv_s (L"ZV_TEST_HOME", homePath.toWideCharPointer());
    home.getChildFile ("AppData").getChildFile ("Roaming").createDirectory();
    home.getChildFile ("Documents").createDirectory();

    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (! appData.isAChildOf (home) || ! documents.isAChildOf (home))
    {
        std::fprintf (stderr,
                      "The user's folders do not follow ZV_TEST_HOME (application data: %s): "
                      "run the tests in the test prefix (scripts/windows/wine.sh).\n",
                      appData.getFullPathName().toRawUTF8());
        home.deleteRecursively();
        return 2;
    }

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    if (std::getenv ("ZV_TEST_KEEP_HOME") == nullptr)
        home.deleteRecursively();

    return result;
}
