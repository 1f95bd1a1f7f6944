#pragma once

#include "timecode/TimecodeClock.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace timecode
{

/** A MIDI output that carries MIDI timecode (MtcSequencer) from the Live deck: on Linux a JACK
    MIDI port of the program's own (JUCE's Linux MIDI needs the ALSA sequencer), elsewhere one
    of JUCE's MIDI outputs, chosen by name. The port sends on its own real-time thread (the JACK
    process callback, or a thread of its own) until it is destroyed.

    Threads: `open` and destruction may wait for the MIDI system: call them from a thread that
    may wait (MtcOutput's), never the message thread or the audio thread. */
class MtcPort
{
public:
    using Clock = int64_t (*)();

    virtual ~MtcPort() = default;

    /** Opens `name`. Linux: "client:port" (or a port name alone, of client "zorvane") made by
        the program in the running JACK server. Elsewhere: a MIDI output's name. Null with
        `error` set when it cannot. */
    static std::unique_ptr<MtcPort> open (const juce::String& name, const TimecodeSourceBox& source,
                                          Clock clock, juce::String& error);

    /** The port's full name, as another program sees it. */
    virtual juce::String fullName() const = 0;

    /** [any thread] False once the MIDI system closed the port under it (the JACK server
        stopped): the port must then be destroyed and opened again. */
    virtual bool isAlive() const { return true; }
};

} // namespace timecode
