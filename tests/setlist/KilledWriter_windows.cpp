#include "KilledWriter.h"

#include "setlist/SetListFiles.h"

#include "SetListFileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <windows.h>

// The writer is this test program started again to run only the test below, which the ordinary
// run skips (DISABLED_). It learns the folder and the pipe's write end from its environment.
namespace
{
constexpr const wchar_t* folderVariable = L"ZV_KILLED_WRITER_FOLDER";
constexpr const wchar_t* pipeVariable = L"ZV_KILLED_WRITER_PIPE";
constexpr UINT killedExitCode = 137;

std::wstring variable (const wchar_t* name)
{
    wchar_t value[32768];
    const auto length = ::GetEnvironmentVariableW (name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring (value, length) : std::wstring();
}

/** Closes a handle when it goes. */
struct OwnedHandle
{
    HANDLE h = nullptr;
    ~OwnedHandle()
    {
        if (h != nullptr && h != INVALID_HANDLE_VALUE)
            ::CloseHandle (h);
    }
};
} // namespace

TEST (SetListFilesKilledWriter, DISABLED_WritesRowsUntilKilled)
{
    const auto folder = variable (folderVariable);
    const auto pipe = variable (pipeVariable);
    if (folder.empty() || pipe.empty())
        GTEST_SKIP() << "started only by rowsOfAKilledWriter";
    const auto report = (HANDLE) (std::uintptr_t) std::wcstoull (pipe.c_str(), nullptr, 10);

    setlist::SetListFiles files (juce::File (juce::String (folder.c_str())));
    for (int n = 0;; ++n)
    {
        if (! files.append (setlisttest::entry (n)))
            std::_Exit (3);
        const char done = 1;
        DWORD written = 0;
        if (! ::WriteFile (report, &done, 1, &written, nullptr) || written != 1)
            std::_Exit (4);
    }
}

namespace setlisttest
{
int rowsOfAKilledWriter (const juce::File& folder, int rows)
{
    SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    OwnedHandle readEnd, writeEnd;
    if (! ::CreatePipe (&readEnd.h, &writeEnd.h, &inheritable, 0)
        || ! ::SetHandleInformation (readEnd.h, HANDLE_FLAG_INHERIT, 0))
        return -1;

    wchar_t program[MAX_PATH];
    const auto programLength = ::GetModuleFileNameW (nullptr, program, MAX_PATH);
    if (programLength == 0 || programLength == MAX_PATH)
        return -1;
    std::wstring commandLine = L"\"" + std::wstring (program) + L"\" "
                               L"--gtest_filter=SetListFilesKilledWriter.DISABLED_WritesRowsUntilKilled "
                               L"--gtest_also_run_disabled_tests";

    // The child takes this process's environment with the two variables set.
    ::SetEnvironmentVariableW (folderVariable, folder.getFullPathName().toWideCharPointer());
    ::SetEnvironmentVariableW (pipeVariable,
                               std::to_wstring ((unsigned long long) (std::uintptr_t) writeEnd.h).c_str());
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION child {};
    const bool started = ::CreateProcessW (program, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                           nullptr, nullptr, &startup, &child)
                         != 0;
    ::SetEnvironmentVariableW (folderVariable, nullptr);
    ::SetEnvironmentVariableW (pipeVariable, nullptr);
    if (! started)
        return -1;
    OwnedHandle process { child.hProcess }, thread { child.hThread };
    // Only the child holds the write end now: reads end when it is gone.
    ::CloseHandle (writeEnd.h);
    writeEnd.h = nullptr;

    int finished = 0;
    char c;
    DWORD n = 0;
    while (finished < rows && ::ReadFile (readEnd.h, &c, 1, &n, nullptr) && n == 1)
        ++finished;
    ::TerminateProcess (process.h, killedExitCode);
    ::WaitForSingleObject (process.h, INFINITE);
    while (::ReadFile (readEnd.h, &c, 1, &n, nullptr) && n == 1) // reported after the count was read
        ++finished;

    DWORD exitCode = 0;
    return ::GetExitCodeProcess (process.h, &exitCode) && exitCode == killedExitCode ? finished : -1;
}
} // namespace setlisttest
