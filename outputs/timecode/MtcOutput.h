#pragma once

#include "outputs/timecode/MtcPort.h"

#include <juce_core/juce_core.h>

#include <mutex>

namespace timecode
{

/** Keeps the chosen MTC output open: a thread of its own opens the port (which may wait for
    the MIDI system), holds it while it is wanted, and closes it. Tried again every 2 s while it
    cannot be opened (the JACK server starts later, a MIDI interface is plugged in) and when the
    MIDI system closed it (the JACK server stopped).

    Threads: `setOutput`, `statusText` and destruction on the message thread. */
class MtcOutput : private juce::Thread
{
public:
    MtcOutput (const TimecodeSourceBox& source, MtcPort::Clock clock);
    ~MtcOutput() override;

    /** [message thread] "" closes it. */
    void setOutput (const juce::String& name);

    /** "MTC 'zorvane:timecode'", or why not; empty when off. */
    juce::String statusText() const;

private:
    void run() override;

    const TimecodeSourceBox& box;
    const MtcPort::Clock clock;
    juce::String wanted; // message thread; copied to the thread at its start
    mutable std::mutex statusLock;
    juce::String status;
};

} // namespace timecode
