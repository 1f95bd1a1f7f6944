#pragma once

#include "outputs/timecode/ArtTimeCodePacket.h"
#include "timecode/TimecodeClock.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace timecode
{

/** Sends the timecode as ArtTimeCode packets, one per frame while the Live deck plays, to UDP
    port 6454 of one IPv4 address (a console, or a broadcast address: broadcasting is allowed
    on the socket). Nothing while no deck plays. Its own thread: the sends and their waits never
    touch the message thread.

    Threads: `setDestination`, the status getters and destruction on the message thread; the
    socket and the follower on the sender thread. */
class ArtNetTimecodeSender : private juce::Thread
{
public:
    using Clock = int64_t (*)();

    ArtNetTimecodeSender (const TimecodeSourceBox& source, Clock clock);
    ~ArtNetTimecodeSender() override;

    /** [message thread] "" stops sending; otherwise an IPv4 address. False (and nothing sent)
        for text that is not one. */
    bool setDestination (const juce::String& address);

    /** [message thread] "Art-Net 2.255.255.255:6454", "Art-Net address "x" is not an IPv4
        address", or "Cannot send Art-Net to …: <reason>" while sends fail; empty when off. */
    juce::String statusText() const;

    uint64_t packetsSent() const noexcept { return sent.load(); }

    /** [sender thread] Called with each packet after it was sent (benchmarks, tests). */
    std::function<void (const ArtTimeCodePacket&, const TimecodeNow&, int64_t micros)> onSent;

private:
    void run() override;
    TimecodeNow sendDue (juce::DatagramSocket& socket, const juce::String& to);

    const TimecodeSourceBox& box;
    const Clock clock;
    TimecodeSource source;
    TimecodeFollower follower;
    int64_t lastFrame = -1;

    mutable std::mutex statusLock; // guards the three texts below
    juce::String destination, invalidText, sendError;
    std::atomic<uint64_t> sent { 0 };
};

} // namespace timecode
