// Test entry point shared by every test binary.
//
// Before JUCE resolves any special location, HOME is pointed at a fresh temporary folder:
// JUCE derives the application-data folder from HOME on Linux, so tests can write settings and
// cache files freely without touching the real user's folders. The folder is removed at exit
// unless ZV_TEST_KEEP_HOME is set (useful when inspecting a failure).

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    char pattern[] = "/tmp/zv-test-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        return 2;
    setenv ("HOME", home, 1);

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    if (std::getenv ("ZV_TEST_KEEP_HOME") == nullptr)
        juce::File (home).deleteRecursively();

    return result;
}
