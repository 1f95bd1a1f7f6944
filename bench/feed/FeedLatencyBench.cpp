// Latency of one deck-state datagram over loopback, measured three ways in one run:
//   bare    - a bare receive loop with the receiver's socket setup (JUCE DatagramSocket, 50 ms
//             readiness wait, non-blocking read) that only bumps a counter: the one-way latency
//             of a plain socket, the reference for the next row;
//   records - the real receiver thread (SocketThread) decoding it and writing the deck records;
//   tick    - the main component on screen, until its 14 ms update tick has copied the new value
//             into deck 1's minideck (polled between messages of the message loop, so with the
//             loop's 1 ms idle sleep as resolution).
// The sender stamps the time just before the write and polls for the value itself (from its own
// thread: the receiver's work stays on the receiver's thread). Each datagram carries a new
// NormalizedPosition, so each sample waits for its own datagram. Prints p50, p99 and the mean per
// row as "latency <row> n=<count> p50_us=<..> p99_us=<..> mean_us=<..>" lines.
//
//   feed_latency_bench [samples] [no-tick]
//
// Needs a display for the tick row (scripts/bench.sh starts a virtual one). Everything the main
// component writes goes under a temporary HOME.

#include "BareReceiver.h"
#include "DeckStateDatagram.h"
#include "LatencySummary.h"
#include "MainComponentWindow.h"
#include "feed/SocketThread.h"
#include "tests/support/FreeUdpPort.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// A new value per sample, never 0 (the records' initial value).
double valueForSample (int k)
{
    return 0.0001 * (double) (k % 9000 + 1);
}

void print (const char* row, const LatencySummary& s)
{
    std::printf ("latency %s n=%zu timeouts=%zu p50_us=%.1f p99_us=%.1f mean_us=%.1f\n", row,
                 s.count, s.timeouts, s.p50, s.p99, s.mean);
    std::fflush (stdout);
}

constexpr auto sampleTimeout = std::chrono::seconds (1);

/** Sends one datagram per sample and spins (yielding) until `arrived (k)` says it is there.
    A short random pause between samples keeps the receiver back in its readiness wait. */
template<typename Arrived>
LatencySummary measureFromThisThread (int port, int samples, Arrived arrived)
{
    juce::DatagramSocket sender;
    std::mt19937 rng (7);
    std::uniform_int_distribution<int> pauseMicros (200, 2000);
    std::vector<double> micros;
    size_t timeouts = 0;
    for (int k = 0; k < samples; ++k)
    {
        const auto bytes = deckStateDatagram (valueForSample (k), 1, 1);
        std::this_thread::sleep_for (std::chrono::microseconds (pauseMicros (rng)));
        const auto start = Clock::now();
        sender.write ("127.0.0.1", port, bytes.data(), (int) bytes.size());
        bool seen = false;
        while (! (seen = arrived (k)) && Clock::now() - start < sampleTimeout)
            std::this_thread::yield();
        if (seen)
            micros.push_back (
                std::chrono::duration<double, std::micro> (Clock::now() - start).count());
        else
            ++timeouts;
    }
    return summarise (std::move (micros), timeouts);
}

LatencySummary measureBare (int samples)
{
    const auto port = zvtest::freeUdpPort();
    BareReceiver bare (port);
    bare.startThread();
    juce::Thread::sleep (200);
    juce::uint64 expected = 0;
    return measureFromThisThread (port, samples,
                                  [&] (int)
                                  {
                                      if (bare.received.load (std::memory_order_acquire)
                                          <= expected)
                                          return false;
                                      expected = bare.received.load();
                                      return true;
                                  });
}

LatencySummary measureRecords (int samples)
{
    Settings settings;
    settings.ipAddress = "127.0.0.1";
    settings.port = (juce::uint16) zvtest::freeUdpPort();
    auto decks = std::make_shared<DeckRecords>();
    SocketThread receiver (decks, std::make_shared<MetaRecords>(), settings);
    receiver.startThread();
    juce::Thread::sleep (200);
    return measureFromThisThread (settings.port, samples,
                                  [&] (int k) {
                                      return decks->read (0).normalizedPosition
                                             == valueForSample (k);
                                  });
}

/** On the message thread: a random pause (pumping messages) of up to one tick, so sends fall at
    every phase of the timer, then a send, then messages are pumped one at a time until the
    minideck shows the value. */
LatencySummary measureTick (int samples)
{
    auto window = std::make_unique<MainComponentWindow>();
    auto& main = window->main;
    auto settings = main.getSettings();
    settings.ipAddress = "127.0.0.1";
    settings.port = (juce::uint16) zvtest::freeUdpPort();
    settings.sendOSC = false;
    main.applySettings (settings);

    auto* mm = juce::MessageManager::getInstance();
    mm->runDispatchLoopUntil (2000); // warm-up: GL contexts created, receiver running

    juce::DatagramSocket sender;
    std::mt19937 rng (11);
    std::uniform_int_distribution<int> pauseMs (1, 15);
    std::vector<double> micros;
    size_t timeouts = 0;
    for (int k = 0; k < samples; ++k)
    {
        const auto value = valueForSample (k);
        const auto bytes = deckStateDatagram (value, 1, 1);
        mm->runDispatchLoopUntil (pauseMs (rng));
        const auto start = Clock::now();
        sender.write ("127.0.0.1", settings.port, bytes.data(), (int) bytes.size());
        bool seen = false;
        while (! (seen = main.getMinideck (0).normalizedPosition == value)
               && Clock::now() - start < sampleTimeout)
            mm->runDispatchLoopUntil (0); // one message, or a 1 ms sleep when there is none
        if (seen)
            micros.push_back (
                std::chrono::duration<double, std::micro> (Clock::now() - start).count());
        else
            ++timeouts;
    }
    window.reset();
    return summarise (std::move (micros), timeouts);
}
} // namespace

int main (int argc, char** argv)
{
    const int samples = argc > 1 ? std::max (10, atoi (argv[1])) : 400;
    const bool withTick = ! (argc > 2 && juce::String (argv[2]) == "no-tick");

    char home[] = "/tmp/zv-latency-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 1;
    setenv ("HOME", home, 1);

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;

        const auto bare = measureBare (samples * 4);
        print ("bare", bare);
        const auto records = measureRecords (samples * 4);
        print ("records", records);
        if (withTick)
        {
            const auto tick = measureTick (samples);
            print ("tick", tick);
            status = tick.count == 0 ? 1 : 0;
        }
        if (bare.count == 0 || records.count == 0)
            status = 1;
    }
    juce::File (home).deleteRecursively();
    return status;
}
