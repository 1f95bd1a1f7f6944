#include "JackDummyServer.h"

#include "TestEnvironment.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
bool systemClientVisible()
{
    std::unique_ptr<juce::AudioIODeviceType> jack (
        juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (jack == nullptr)
        return false;
    jack->scanForDevices();
    return jack->getDeviceNames (false).contains ("system");
}
} // namespace

JackDummyServer::JackDummyServer (int playbackPorts)
{
    const auto name = "zvtest-settingsui-" + juce::String ((int) getpid());
    setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);

    const juce::String ports (playbackPorts);
    const char* argv[] = { "jackd", "-r", "-n", name.toRawUTF8(),  "-d",   "dummy",
                           "-C",    "0",  "-P", ports.toRawUTF8(), nullptr };
    if (posix_spawnp (&pid, "jackd", nullptr, nullptr, const_cast<char**> (argv), environ) != 0)
    {
        pid = -1;
        return;
    }

    // The server needs a moment to come up, longer on a loaded machine.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! (running = systemClientVisible()) && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (100);
}

JackDummyServer::~JackDummyServer()
{
    if (pid <= 0)
        return;

    kill (pid, SIGTERM);
    for (int i = 0; i < 100; ++i)
    {
        if (waitpid (pid, nullptr, WNOHANG) == pid)
            return;
        juce::Thread::sleep (50);
    }
    kill (pid, SIGKILL);
    waitpid (pid, nullptr, 0);
}
