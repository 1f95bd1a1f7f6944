#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** The reference for the receiver's benchmarks: the receiver's socket setup (JUCE datagram socket
    bound to 127.0.0.1, 50 ms readiness wait, 8192-byte reads) with no decoding and no records.
    `received` counts datagrams; it is written by this thread and read by the benchmark. */
class BareReceiver : public juce::Thread
{
public:
    explicit BareReceiver (int portIn)
        : juce::Thread ("BareReceiver")
        , port (portIn)
    {
    }
    ~BareReceiver() override { stopThread (2000); }

    void run() override
    {
        std::vector<juce::uint8> buffer (8192);
        juce::DatagramSocket socket (true);
        socket.bindToPort (port, "127.0.0.1");
        while (! threadShouldExit())
            if (socket.waitUntilReady (true, 50) == 1
                && socket.read (buffer.data(), (int) buffer.size(), false) > 0)
                received.fetch_add (1, std::memory_order_release);
    }

    std::atomic<juce::uint64> received { 0 };

private:
    const int port;
};
