#pragma once

#include "ChildProcessGuard.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace zvtest
{
/** A JACK server with the dummy backend (no capture ports) for tests that need a real audio
    device. It runs under a name of its own (the tag, this process's id and a random number, so
    parallel test runs never meet), made the default server of this process through
    JACK_DEFAULT_SERVER while the object lives: the framework's JACK device type and the child
    processes a test starts (recorders, jack_lsp) find it there. It can be stopped and started
    again under the same name. Its logs go to a temporary folder of its own; the server is
    stopped, the variable cleared and the folder removed on destruction. */
class JackDummyServer
{
public:
    struct Options
    {
        int playbackPorts = 2;
        int sampleRate = 48000;
        int period = 256;
        /** Every cycle waits for every client to finish it (jackd -S, a client given 20 s):
            on a busy CPU cycles come late but none is skipped, so a recorder hears every frame
            the clients wrote. Without it a client that is late misses the cycle. */
        bool everyCycleWaitsForClients = false;
    };

    explicit JackDummyServer (const juce::String& tag, Options options);
    ~JackDummyServer();

    /** Frees the registry slots of JACK servers that were killed (tests/support/python/
        jack_registry.py), starts jackd and waits (up to 30 s, running the message loop) until
        its "system" playback ports are listed by jack_lsp. False when the server stopped or did
        not come up: `log()` then tells why. The server ends with this process, however it
        ends (ChildProcessGuard). */
    bool start();

    /** SIGTERM to the server, then waits for it to end. */
    void stop();

    /** Stops the server's process (SIGSTOP) as a server that does not answer: a client that
        opens waits, unanswered, until `resume` (SIGCONT). `stop` resumes it first. Any thread,
        while the server is started. */
    void pause();
    void resume();

    bool isRunning();
    const juce::String& getName() const { return name; }

    /** The server's output since its latest start (and that of starts that ended while coming
        up), for failure messages. */
    juce::String log() const;

private:
    bool playbackPortsListed();

    const Options options;
    const juce::String name;
    const juce::File folder;
    int starts = 0;
    juce::String earlierEndings; // servers that ended while coming up, with their output
    std::unique_ptr<ChildProcessGuard> process;

    JUCE_DECLARE_NON_COPYABLE (JackDummyServer)
};
} // namespace zvtest
