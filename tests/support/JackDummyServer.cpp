#include "JackDummyServer.h"

#include "TestEnvironment.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace zvtest
{
JackDummyServer::JackDummyServer (const juce::String& tag, Options o)
    : options (o)
    , name ("zvtest-" + tag + "-" + juce::String ((int) getpid()) + "-"
            + juce::String::toHexString (juce::Random().nextInt()))
    , folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name))
{
    folder.createDirectory();
    setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
}

JackDummyServer::~JackDummyServer()
{
    stop();
    unsetenv ("JACK_DEFAULT_SERVER");
    folder.deleteRecursively();
}

bool JackDummyServer::start()
{
    stop();

    // Slots that killed servers kept in JACK's registry would refuse this one once there are
    // eight of them ("Too many servers already active"): freed first, those of live servers left.
    {
        ChildProcessGuard reclaim ({ "/usr/bin/python3", ZV_TEST_SUPPORT_DIR "/python/jack_registry.py", "reclaim" },
                                   folder.getChildFile ("registry.log"));
        reclaim.waitForExit (20000);
    }

    juce::StringArray arguments { "jackd", "-n", name, "--no-realtime" };
    // The server gives a client this long to answer (to finish a cycle, to take the notice of
    // its own arrival when it opens) before it drops it. jackd's 500 ms are too short on a busy
    // machine: a device's client was refused now and then for seconds on end at a load of 6.
    if (options.everyCycleWaitsForClients)
        arguments.addArray ({ "-S", "-t", "20000" });
    else
        arguments.addArray ({ "-t", "5000" });
    arguments.addArray ({ "-d", "dummy", "-r", juce::String (options.sampleRate), "-p",
                          juce::String (options.period), "-C", "0", "-P",
                          juce::String (options.playbackPorts) });

    // jackd gives each of its threads one second to start and gives up otherwise ("cannot
    // start thread"), which a busy machine can exceed: a server that ends while coming up is
    // started again, a few times.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        process = std::make_unique<ChildProcessGuard> (
            arguments, folder.getChildFile ("jackd-" + juce::String (++starts) + ".log"));
        if (! process->started())
            return false;

        // The server needs a moment to come up, longer on a loaded machine.
        pumpUntil ([this] { return ! isRunning() || playbackPortsListed(); }, 30000);
        if (isRunning())
            return playbackPortsListed();
        earlierEndings << "jackd start " << starts << " ended (" << process->ending() << "):\n"
                       << folder.getChildFile ("jackd-" + juce::String (starts) + ".log").loadFileAsString();
    }
    return false;
}

void JackDummyServer::stop()
{
    if (process != nullptr)
        process->stop (7500);
    process.reset();
}

void JackDummyServer::pause()
{
    if (process != nullptr)
        process->sendSignal (SIGSTOP);
}

void JackDummyServer::resume()
{
    if (process != nullptr)
        process->sendSignal (SIGCONT);
}

bool JackDummyServer::isRunning()
{
    return process != nullptr && process->isRunning();
}

juce::String JackDummyServer::log() const
{
    return folder.getChildFile ("registry.log").loadFileAsString() + earlierEndings
           + folder.getChildFile ("jackd-" + juce::String (starts) + ".log").loadFileAsString();
}

bool JackDummyServer::playbackPortsListed()
{
    const auto listing = folder.getChildFile ("jack_lsp.log");
    ChildProcessGuard lsp ({ "jack_lsp" }, listing);
    return lsp.waitForExit (10000) == 0
           && listing.loadFileAsString().contains ("system:playback_1");
}
} // namespace zvtest
