// Receiver intake: a loopback flood of deck-state datagrams against (a) the real receiver
// thread, which decodes each one and writes it into the deck records, and (b) a bare loop on
// the same socket setup (JUCE DatagramSocket, 50 ms readiness wait, non-blocking read) that
// only counts. Prints datagrams per second handled by each, their ratio, and the process's
// resident memory before and after the receiver's flood.
#include "BareReceiver.h"
#include "DeckStateDatagram.h"
#include "feed/SocketThread.h"
#include "tests/support/FreeUdpPort.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <unistd.h>

namespace
{
constexpr double floodSeconds = 3.0;

long residentKilobytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf (_SC_PAGESIZE) / 1024);
}

/** Sends the datagram to the port as fast as it can until told to stop. */
class Flooder : public juce::Thread
{
public:
    explicit Flooder (int portIn)
        : juce::Thread ("Flooder")
        , port (portIn)
    {
    }
    ~Flooder() override { stopThread (2000); }

    void run() override
    {
        juce::DatagramSocket socket;
        const auto bytes = deckStateDatagram (0.25, 2, 3);
        while (! threadShouldExit())
            for (int i = 0; i < 64; ++i)
                socket.write ("127.0.0.1", port, bytes.data(), (int) bytes.size());
    }

private:
    const int port;
};

/** Counts handled datagrams over the flood; `handled` reads the receiver's counter. */
template<typename Counter>
double measureRate (int port, Counter handled)
{
    Flooder flooder (port);
    flooder.startThread();
    juce::Thread::sleep (300); // let both sides settle
    const auto startCount = handled();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep ((int) (floodSeconds * 1000));
    const auto count = handled() - startCount;
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    flooder.stopThread (2000);
    return (double) count / elapsed;
}

double receiverRate = 0, bareRate = 0;
long rssBefore = 0, rssAfter = 0, rssAfterSecond = 0;

void BM_ReceiverThreadIntake (benchmark::State& state)
{
    for (auto _ : state)
    {
        Settings settings;
        settings.ipAddress = "127.0.0.1";
        settings.port = (juce::uint16) zvtest::freeUdpPort();
        auto decks = std::make_shared<DeckRecords>();
        SocketThread receiver (decks, std::make_shared<MetaRecords>(), settings);
        receiver.startThread();
        juce::Thread::sleep (200);

        rssBefore = residentKilobytes();
        receiverRate =
            measureRate (settings.port, [&] { return receiver.datagramsHandled.load(); });
        rssAfter = residentKilobytes();
        measureRate (settings.port, [&] { return receiver.datagramsHandled.load(); });
        rssAfterSecond = residentKilobytes();

        if (decks->read (1).bpm != 127.9)
            state.SkipWithError ("records were not written");
    }
    state.counters["datagrams_per_s"] = receiverRate;
}

void BM_BareReceiveLoop (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto port = zvtest::freeUdpPort();
        BareReceiver bare (port);
        bare.startThread();
        juce::Thread::sleep (200);
        bareRate = measureRate (port, [&] { return bare.received.load(); });
    }
    state.counters["datagrams_per_s"] = bareRate;
}

BENCHMARK (BM_ReceiverThreadIntake)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_BareReceiveLoop)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    if (bareRate > 0)
        std::cout << "receiver " << (long) receiverRate << " datagrams/s, bare loop "
                  << (long) bareRate << " datagrams/s: " << 100.0 * receiverRate / bareRate
                  << " % (target >= 50 %)\n";
    std::cout << "resident memory: " << rssBefore << " kB before the flood, " << rssAfter
              << " kB after " << floodSeconds << " s, " << rssAfterSecond << " kB after another "
              << floodSeconds << " s\n";
    benchmark::Shutdown();
    return 0;
}
