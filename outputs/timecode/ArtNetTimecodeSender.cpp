/*
 * Runs a thread that sends one ArtTimeCode packet to one IPv4 address each time the followed
 * timecode reaches a new frame. On each pass it copies the latest source from the shared box and
 * asks the follower where the timecode is. setDestination checks the text and restarts the thread
 * only when the destination or the running state changes. run copies the destination once at its
 * start, so a new address needs that restart. statusLock guards the destination, the
 * invalid-address text and the last send error, which statusText combines.
 */
#include "ArtNetTimecodeSender.h"

#include "feed/UdpPlatform.h"
#include "outputs/timecode/TimecodeThreadPacing.h"

#include <cerrno>
#include <cstring>
#include <thread>

namespace timecode
{
namespace
{
// Passed to microsToNextFrame while nothing runs; the running case uses the value below.
constexpr int64_t idleWaitMicros = 10000; // while nothing plays
constexpr int64_t longestWaitMicros = 20000;
} // namespace

ArtNetTimecodeSender::ArtNetTimecodeSender (const TimecodeSourceBox& source, Clock c)
    // A thread name of 15 characters at most: the system keeps it, and tools show it.
    : juce::Thread ("Art-Net sender"), box (source), clock (c)
{
}

ArtNetTimecodeSender::~ArtNetTimecodeSender()
{
    // Waits up to 2 s for run to return before the members it reads are destroyed.
    stopThread (2000);
}

bool ArtNetTimecodeSender::setDestination (const juce::String& address)
{
    const auto text = address.trim();
    // Empty text is valid and means "off"; the thread then stays stopped.
    const bool valid = text.isEmpty() || feed::isIPv4Address (text);
    const auto wanted = valid ? text : juce::String();
    {
        const std::lock_guard<std::mutex> lock (statusLock);
        // Kept even though the destination becomes empty, so statusText reports it ahead of
        // everything else.
        invalidText = valid ? juce::String()
                            : "Art-Net address \"" + text + "\" is not an IPv4 address";
        // The thread runs exactly when a destination is set, so re-applying the same address keeps
        // sending. A thread that ended on an exception fails this test, so the same address
        // restarts it.
        if (wanted == destination && isThreadRunning() == wanted.isNotEmpty())
            return valid; // unchanged: keep sending without a gap
    }

    // run copied the old destination at its start, so the thread must stop before the new one is
    // stored.
    stopThread (2000);
    {
        const std::lock_guard<std::mutex> lock (statusLock);
        destination = wanted;
        // The old error belonged to the old destination.
        sendError.clear();
    }
    if (wanted.isNotEmpty())
        startThread();
    return valid;
}

juce::String ArtNetTimecodeSender::statusText() const
{
    const std::lock_guard<std::mutex> lock (statusLock);
    if (invalidText.isNotEmpty())
        return invalidText;
    if (destination.isEmpty())
        return {};
    if (sendError.isNotEmpty())
        return "Cannot send Art-Net to " + destination + ": " + sendError;
    return "Art-Net " + destination + ":" + juce::String (artNetPort);
}

void ArtNetTimecodeSender::run()
{
    try
    {
        juce::String to;
        {
            const std::lock_guard<std::mutex> lock (statusLock);
            to = destination;
        }
        juce::DatagramSocket socket (true); // broadcast allowed
        // -1 matches no frame, so the first frame after a start is sent at once.
        lastFrame = -1;
        while (! threadShouldExit())
        {
            const auto now = sendDue (socket, to);
            // For example, 5300 µs waits 4 ms; the next pass finds the same frame, sends nothing,
            // and sleeps the remaining 1300 µs or so exactly.
            const auto wait = microsToNextFrame (now, source.rate, now.running ? longestWaitMicros
                                                                                 : idleWaitMicros);
            // Whole milliseconds wake for an exit request; the rest is slept exactly.
            if (wait >= 2000)
                Thread::wait ((int) (wait / 1000) - 1);
            else
                std::this_thread::sleep_for (std::chrono::microseconds (wait));
        }
    }
    catch (const std::exception& e)
    {
        // The thread ends here; the text stays until a new destination clears it.
        const std::lock_guard<std::mutex> lock (statusLock);
        sendError = "stopped: " + juce::String (e.what());
    }
    catch (...)
    {
        const std::lock_guard<std::mutex> lock (statusLock);
        sendError = "stopped";
    }
}

TimecodeNow ArtNetTimecodeSender::sendDue (juce::DatagramSocket& socket, const juce::String& to)
{
    box.read (source);
    const auto micros = clock();
    const auto now = follower.at (source, micros);
    // Forgetting the frame makes the first frame after playback resumes go out immediately.
    if (! now.running)
    {
        lastFrame = -1;
        return now;
    }

    // Floor sends a frame once the position reaches its start, e.g. 41.7 gives frame 41.
    const auto frame = (int64_t) std::floor (now.frame);
    // A jump resends even the same frame, so a receiver learns of the relocation.
    if (frame == lastFrame && ! now.jumped)
        return now;
    lastFrame = frame;

    const auto packet = makeArtTimeCode (timecodeForFrame (frame, source.rate), source.rate);
    // A short write counts as a failure too.
    const bool ok = socket.write (to, artNetPort, packet.data(), (int) packet.size()) == (int) packet.size();
    const auto error = ok ? juce::String() : juce::String (std::strerror (errno));
    {
        const std::lock_guard<std::mutex> lock (statusLock);
        // Assigned only on change, so the string is not rewritten each frame.
        if (sendError != error)
            sendError = error;
    }
    if (ok)
    {
        // Counts successful sends only; atomic because packetsSent is read from other threads.
        ++sent;
        if (onSent != nullptr)
            onSent (packet, now, micros);
    }
    return now;
}

} // namespace timecode
