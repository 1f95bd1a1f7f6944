/*
 * Keeps one MTC port open on a thread of its own. setOutput stops that thread, stores the new name
 * and restarts it. run opens the port, then checks it every 2 s and reopens it after a failed open
 * or after the MIDI system closed it. The thread writes the status under statusLock, and
 * statusText reads it.
 */
#include "MtcOutput.h"

namespace timecode
{
namespace
{
constexpr int retryEveryMs = 2000;
}

MtcOutput::MtcOutput (const TimecodeSourceBox& source, MtcPort::Clock c)
    : juce::Thread ("MTC output"), box (source), clock (c)
{
}

MtcOutput::~MtcOutput()
{
    stopThread (3000);
}

void MtcOutput::setOutput (const juce::String& name)
{
    const auto trimmed = name.trim();
    // The same name with the thread already in the matching state leaves the open port untouched.
    if (trimmed == wanted && isThreadRunning() == trimmed.isNotEmpty())
        return;
    // run copies `wanted` at its start, so the thread must stop before `wanted` changes.
    stopThread (3000);
    wanted = trimmed;
    {
        const std::lock_guard<std::mutex> lock (statusLock);
        status = wanted.isEmpty() ? juce::String() : "MTC '" + wanted + "': opening";
    }
    if (wanted.isNotEmpty())
        startThread();
}

juce::String MtcOutput::statusText() const
{
    const std::lock_guard<std::mutex> lock (statusLock);
    return status;
}

void MtcOutput::run()
{
    const auto name = wanted;
    std::unique_ptr<MtcPort> port;
    while (! threadShouldExit())
    {
        try
        {
            if (port != nullptr && ! port->isAlive())
            {
                port.reset();
                const std::lock_guard<std::mutex> lock (statusLock);
                status = "Cannot send MTC on '" + name + "': the JACK server stopped; trying again";
            }
            if (port == nullptr)
            {
                juce::String error;
                port = MtcPort::open (name, box, clock, error);
                const std::lock_guard<std::mutex> lock (statusLock);
                status = port != nullptr ? "MTC '" + port->fullName() + "'"
                                         : "Cannot open MTC '" + name + "': " + error;
            }
        }
        catch (...)
        {
            // The next pass, 2 s later, opens the port again; the status keeps its last text.
            port.reset();
        }
        wait (retryEveryMs);
    }
    // Destroyed here because closing may wait for the MIDI system.
    port.reset();
}

} // namespace timecode
