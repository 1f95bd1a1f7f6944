#include "ChildProcessGuard.h"

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace zvtest
{
namespace
{
/** The program's path as execv wants it: `name` itself when it holds a slash, else the first
    executable of that name in PATH (found here, before the fork: the child may not allocate). */
std::string resolveProgram (const std::string& name)
{
    if (name.find ('/') != std::string::npos)
        return name;
    const char* path = std::getenv ("PATH");
    juce::StringArray folders;
    folders.addTokens (path != nullptr ? path : "/usr/bin:/bin", ":", "");
    for (const auto& folder : folders)
    {
        const auto candidate = (folder.isEmpty() ? juce::String (".") : folder) + "/" + name;
        if (::access (candidate.toRawUTF8(), X_OK) == 0)
            return candidate.toStdString();
    }
    return name;
}
} // namespace

ChildProcessGuard::ChildProcessGuard (const juce::StringArray& arguments, const juce::File& logFile)
{
    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);
    if (storage.empty())
        return;

    const auto program = resolveProgram (storage.front());
    const auto log = logFile.getFullPathName().toStdString();
    const int logFd = ::open (log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int nullFd = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();

    // Forked by hand (posix_spawn cannot do this): the child asks the kernel to kill it when
    // this test process ends, however it ends (a crash, ctest's timeout, SIGKILL), so that a
    // JACK server or a helper never outlives the test that started it. Only async-signal-safe
    // calls between fork and exec.
    pid = ::fork();
    if (pid == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) // the test ended before the request took hold
            ::_exit (127);
        if (nullFd >= 0)
            ::dup2 (nullFd, 0);
        if (logFd >= 0)
        {
            ::dup2 (logFd, 1);
            ::dup2 (logFd, 2);
        }
        ::execv (program.c_str(), argv.data());
        ::_exit (127);
    }
    if (logFd >= 0)
        ::close (logFd);
    if (nullFd >= 0)
        ::close (nullFd);
    if (pid < 0)
        pid = -1;
}

ChildProcessGuard::~ChildProcessGuard()
{
    stop (3000);
}

bool ChildProcessGuard::isRunning()
{
    if (pid <= 0)
        return false;
    int status = 0;
    const auto result = waitpid (pid, &status, WNOHANG);
    if (result == 0)
        return true;
    if (result == pid)
    {
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        endingText = WIFEXITED (status) ? "exit code " + juce::String (WEXITSTATUS (status))
                 : WIFSIGNALED (status) ? "signal " + juce::String (WTERMSIG (status))
                                        : juce::String ("unknown");
    }
    else
        endingText = "not waitable (" + juce::String (std::strerror (errno)) + ")";
    pid = -1;
    return false;
}

int ChildProcessGuard::waitForExit (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (isRunning())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return exitStatus;
}

bool ChildProcessGuard::sendSignal (int signalNumber)
{
    // No waitpid here: it may be called from a thread other than the one that watches the end.
    return pid > 0 && ::kill (pid, signalNumber) == 0;
}

int ChildProcessGuard::stop (int graceMs)
{
    if (! isRunning())
        return exitStatus;

    ::kill (pid, SIGTERM);
    ::kill (pid, SIGCONT); // a stopped process takes the SIGTERM only once it runs again
    if (waitForExit (graceMs) == -1 && isRunning())
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        pid = -1;
        exitStatus = -1;
    }
    return exitStatus;
}
} // namespace zvtest
