#include "ChildProcessGuard.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace zvtest
{
ChildProcessGuard::ChildProcessGuard (const juce::StringArray& arguments, const juce::File& logFile)
{
    std::vector<std::string> storage;
    for (const auto& a : arguments)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const auto log = logFile.getFullPathName().toStdString();
    posix_spawn_file_actions_addopen (&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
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
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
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

int ChildProcessGuard::stop (int graceMs)
{
    if (! isRunning())
        return exitStatus;

    ::kill (pid, SIGTERM);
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
