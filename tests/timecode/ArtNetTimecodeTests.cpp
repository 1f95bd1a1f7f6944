// ArtTimeCode packets as a console receives them: a socket on UDP 6454 in a network namespace
// of this test's own (the port is fixed by the protocol, and packets go to the loopback's
// broadcast address), while the test plays a deck in real time: a DeckMotion fed 30 datagrams
// a second from a known true position, published every 14 ms as the update tick does.
#include "PrivateNetwork.h"
#include "feed/MonotonicClock.h"
#include "outputs/timecode/ArtNetTimecodeSender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
using namespace timecode;

struct Received
{
    std::vector<uint8_t> bytes;
    int64_t micros;
};

/** Collects every datagram that reaches UDP 6454, stamped on arrival. */
class ArtNetListener : private juce::Thread
{
public:
    ArtNetListener() : juce::Thread ("listener")
    {
        bound = socket.bindToPort (artNetPort);
        startThread();
    }
    ~ArtNetListener() override
    {
        signalThreadShouldExit();
        socket.shutdown();
        stopThread (2000);
    }
    bool isBound() const { return bound; }
    std::vector<Received> take()
    {
        const std::lock_guard<std::mutex> l (lock);
        return std::exchange (packets, {});
    }

private:
    void run() override
    {
        uint8_t buffer[1500];
        while (! threadShouldExit())
        {
            if (socket.waitUntilReady (true, 50) != 1)
                continue;
            const auto n = socket.read (buffer, (int) sizeof (buffer), false);
            if (n <= 0)
                continue;
            const auto micros = feed::monotonicMicros();
            const std::lock_guard<std::mutex> l (lock);
            packets.push_back ({ std::vector<uint8_t> (buffer, buffer + n), micros });
        }
    }
    juce::DatagramSocket socket { false };
    bool bound = false;
    std::mutex lock;
    std::vector<Received> packets;
};

/** Plays the deck: `truth` gives track seconds at a time in seconds since `start` (NaN: the
    deck sends nothing), for `seconds`, publishing the source as the update tick does. */
void play (TimecodeSourceBox& box, FrameRate rate, int64_t startFrame, uint32_t epoch,
           const std::function<double (double)>& truth, double seconds, int64_t start)
{
    feed::DeckMotion motion;
    int64_t nextDatagram = start, newest = 0;
    for (;;)
    {
        const auto now = feed::monotonicMicros();
        const auto s = (double) (now - start) * 1e-6;
        if (s > seconds)
            break;
        if (now >= nextDatagram)
        {
            nextDatagram += 33333;
            const auto p = truth (s);
            if (! std::isnan (p))
            {
                newest = now;
                motion.update ({ p, p / 300.0, 300.0, now }, now);
            }
        }
        motion.feedHeard (newest);
        box.publish ({ true, epoch, rate, startFrame, motion.snapshot() });
        std::this_thread::sleep_for (std::chrono::milliseconds (14));
    }
}

/** CPU seconds of this process's thread whose name starts with `name` (/proc: schedstat's
    first field is its time on a CPU in nanoseconds). */
double threadCpuSeconds (const char* name)
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().startsWith (name))
            return task.getChildFile ("schedstat").loadFileAsString().getLargeIntValue() * 1e-9;
    return 0.0;
}

/** Whether `r` is an ArtTimeCode packet of frame-rate `type` (each wrong byte is reported). */
bool isArtTimeCode (const Received& r, uint8_t type)
{
    if (r.bytes.size() != 19u)
    {
        ADD_FAILURE() << "a packet of " << r.bytes.size() << " bytes";
        return false;
    }
    EXPECT_EQ (std::string ((const char*) r.bytes.data(), 8), std::string ("Art-Net\0", 8));
    EXPECT_EQ (r.bytes[8], 0x00); // OpCode 0x9700, low byte first
    EXPECT_EQ (r.bytes[9], 0x97);
    EXPECT_EQ (r.bytes[10], 0); // protocol 14
    EXPECT_EQ (r.bytes[11], 14);
    EXPECT_EQ (r.bytes[18], type);
    return r.bytes[8] == 0x00 && r.bytes[9] == 0x97 && r.bytes[18] == type;
}

int64_t frameOf (const Received& r, FrameRate rate)
{
    return frameForTimecode ({ r.bytes[17], r.bytes[16], r.bytes[15], r.bytes[14] }, rate);
}

class ArtNetTimecode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! zvtest::inPrivateNetworkNamespace())
            GTEST_SKIP() << "broadcasts: runs only in a network namespace of its own "
                            "(tests/support/netns-run.sh)";
    }
};

// The packets as they arrive at the loopback's broadcast address, their timing aside (the Windows
// build's run under Wine, whose threads wake too late on a loaded machine to time frames, runs
// this without the case below): the layout of ArtTimeCode, frames rising from the deck's position.
TEST_F (ArtNetTimecode, ArtTimeCodeReachesTheBroadcastAddress)
{
    ArtNetListener listener;
    ASSERT_TRUE (listener.isBound());
    TimecodeSourceBox box;
    ArtNetTimecodeSender sender (box, feed::monotonicMicros);
    ASSERT_TRUE (sender.setDestination ("127.255.255.255"));

    const auto startFrame = frameForTimecode ({ 1, 0, 0, 0 }, FrameRate::fps25);
    play (box, FrameRate::fps25, startFrame, 1, [] (double s) { return 20.0 + s; }, 0.6,
          feed::monotonicMicros());
    const auto packets = listener.take();
    ASSERT_GE (packets.size(), 5u);
    int64_t previous = -1;
    for (const auto& p : packets)
    {
        ASSERT_TRUE (isArtTimeCode (p, 1)); // 25 frames a second
        const auto frame = frameOf (p, FrameRate::fps25);
        EXPECT_GE (frame, startFrame + 20 * 25 - 1);
        EXPECT_LE (frame, startFrame + 21 * 25 + 1);
        EXPECT_GT (frame, previous);
        previous = frame;
    }
}

TEST_F (ArtNetTimecode, OnePacketPerFrameAtTheDecksPositionForEachRate)
{
    ArtNetListener listener;
    ASSERT_TRUE (listener.isBound());
    TimecodeSourceBox box;
    ArtNetTimecodeSender sender (box, feed::monotonicMicros);
    ASSERT_TRUE (sender.setDestination ("127.255.255.255"));
    EXPECT_EQ (sender.statusText(), "Art-Net 127.255.255.255:6454");

    const struct
    {
        FrameRate rate;
        uint8_t type;
        Timecode start;
    } rates[] = { { FrameRate::fps24, 0, { 2, 0, 0, 0 } },
                  { FrameRate::fps25, 1, { 1, 0, 0, 0 } },
                  { FrameRate::fps2997drop, 2, { 0, 9, 59, 0 } }, // crosses a 10-minute mark
                  { FrameRate::fps30, 3, { 23, 59, 59, 0 } } };   // crosses midnight

    uint32_t epoch = 1;
    std::vector<double> errorsMs; // |packet - deck reaching its frame|, for the benchmark
    const auto cpuBefore = threadCpuSeconds ("Art-Net sender");
    const auto wallBefore = feed::monotonicMicros();
    for (const auto& r : rates)
    {
        SCOPED_TRACE ((int) r.type);
        const auto startFrame = frameForTimecode (r.start, r.rate);
        const auto start = feed::monotonicMicros();
        const auto truth = [] (double s) { return 20.0 + s * 1.05; }; // pitched up 5 %
        listener.take();
        play (box, r.rate, startFrame, ++epoch, truth, 2.0, start);
        const auto packets = listener.take();

        const auto fps = framesPerSecond (r.rate);
        int checked = 0;
        int64_t previous = -1;
        for (const auto& p : packets)
        {
            ASSERT_TRUE (isArtTimeCode (p, r.type));
            const auto frame = frameOf (p, r.rate);
            const auto s = (double) (p.micros - start) * 1e-6;
            if (previous >= 0 && s > 0.5)
            {
                // Consecutive frames (mod one day), at the deck's position within a frame.
                EXPECT_EQ ((frame - previous + framesPerDay (r.rate)) % framesPerDay (r.rate), 1)
                    << "at " << s;
                const auto expected = std::fmod ((double) startFrame + truth (s) * fps,
                                                 (double) framesPerDay (r.rate));
                auto error = (double) frame - expected;
                error -= std::round (error / (double) framesPerDay (r.rate)) * (double) framesPerDay (r.rate);
                EXPECT_LE (std::abs (error + 0.5), 1.5) << "at " << s;
                errorsMs.push_back (std::abs (error) / fps / 1.05 * 1000.0);
                ++checked;
            }
            previous = frame;
        }
        // One per frame at the deck's pace: 1.5 s of the last 2 s hold about 1.5 * fps * 1.05.
        EXPECT_NEAR (checked, 1.5 * fps * 1.05, 0.1 * fps) << "packets " << packets.size();
    }
    if (const auto* out = std::getenv ("ZV_TIMECODE_ARTNET_OUT"))
    {
        // "<n> <median ms> <p95 ms> <sender thread's CPU, % of a core>"
        const auto cpu = threadCpuSeconds ("Art-Net sender") - cpuBefore;
        const auto wall = (double) (feed::monotonicMicros() - wallBefore) * 1e-6;
        std::sort (errorsMs.begin(), errorsMs.end());
        if (! errorsMs.empty())
            juce::File (juce::String (out)).replaceWithText (
                juce::String ((int) errorsMs.size()) + " " + juce::String (errorsMs[errorsMs.size() / 2], 3) + " "
                + juce::String (errorsMs[(size_t) ((double) (errorsMs.size() - 1) * 0.95)], 3) + " "
                + juce::String (100.0 * cpu / wall, 3) + "\n");
    }
}

TEST_F (ArtNetTimecode, NothingWhilePausedOrWithoutLiveDeckAndTheStartOfAJump)
{
    ArtNetListener listener;
    ASSERT_TRUE (listener.isBound());
    TimecodeSourceBox box;
    ArtNetTimecodeSender sender (box, feed::monotonicMicros);
    ASSERT_TRUE (sender.setDestination ("127.0.0.1"));

    const auto start = feed::monotonicMicros();
    // Plays 1 s, paused from 1 s to 2.5 s, then plays from a cue 60 s further on.
    play (box, FrameRate::fps25, 90000, 1,
          [] (double s) { return s < 1.0 ? 10.0 + s : (s < 2.5 ? 11.0 : 71.0 + (s - 2.5)); }, 3.5,
          start);
    const auto packets = listener.take();
    ASSERT_FALSE (packets.empty());
    int duringPause = 0;
    std::optional<int64_t> firstAfterCue;
    for (const auto& p : packets)
    {
        const auto s = (double) (p.micros - start) * 1e-6;
        if (s > 1.3 && s < 2.5)
            ++duringPause;
        if (s >= 2.5 && ! firstAfterCue.has_value())
            firstAfterCue = frameOf (p, FrameRate::fps25);
    }
    EXPECT_EQ (duringPause, 0);
    ASSERT_TRUE (firstAfterCue.has_value());
    EXPECT_NEAR ((double) *firstAfterCue, 90000.0 + 71.0 * 25.0, 2.0) << "the cue's time at once";

    // No Live deck: nothing.
    TimecodeSource none;
    box.publish (none);
    // A packet already on its way when the deck went may still arrive (under Wine, whose sockets
    // go through its wineserver, some milliseconds later): a frame's time for it first.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    listener.take();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_TRUE (listener.take().empty());

    EXPECT_FALSE (sender.setDestination ("console.local"));
    EXPECT_EQ (sender.statusText(), "Art-Net address \"console.local\" is not an IPv4 address");
    EXPECT_TRUE (sender.setDestination (""));
    EXPECT_EQ (sender.statusText(), "");
}
} // namespace
