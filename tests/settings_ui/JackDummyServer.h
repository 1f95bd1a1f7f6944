#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

/** A JACK server with the dummy backend (no capture ports, `playbackPorts` playback ports)
    under a name of its own, made the default server of this process through
    JACK_DEFAULT_SERVER so the framework's JACK device type finds it. Stopped on destruction. */
class JackDummyServer
{
public:
    explicit JackDummyServer (int playbackPorts);
    ~JackDummyServer();

    /** True once the server's "system" client is visible to JACK clients of this process. */
    bool isRunning() const { return running; }

private:
    pid_t pid = -1;
    bool running = false;
};
