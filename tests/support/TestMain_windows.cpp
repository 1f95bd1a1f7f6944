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

namespace
{
/** Under Wine a crashed program hands itself to the debugger, which ends it with exit code 0: a
    test run would count a crash as a pass. Any unhandled exception ends the program here, before
    that, with the exception's code. Nothing is allocated: the heap may be what failed. */
LONG WINAPI endOnUnhandledException (EXCEPTION_POINTERS* info)
{
    static const char text[] = "Unhandled exception: the test program ends with its code\n";
    DWORD written = 0;
    WriteFile (GetStdHandle (STD_ERROR_HANDLE), text, sizeof (text) - 1, &written, nullptr);
    TerminateProcess (GetCurrentProcess(), (UINT) info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}
} // namespace

int main (int argc, char** argv)
{
    SetUnhandledExceptionFilter (endOnUnhandledException);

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
