// Decoding cost of the two datagram bodies the receiver sees most: an eleven-key deck-state
// map (about 70 per second per deck) and a waveform chunk (an 8 KB binary in a small map),
// ours against msgpack-c's msgpack::unpack of the same bytes. Prints ours / msgpack-c.
#include "feed/FeedProtocol.h"
#include "feed/msgpack/MsgPack.h"
#include "feed/msgpack/MsgPackKeyCache.h"

#include <benchmark/benchmark.h>
#include <msgpack.hpp>

#include <iostream>
#include <map>

namespace
{
using Packer = msgpack::packer<msgpack::sbuffer>;

std::string deckStateBody()
{
    msgpack::sbuffer buffer;
    Packer p (buffer);
    p.pack_map (11);
    const auto d = [&] (const char* k, double v)
    {
        p.pack (std::string (k));
        p.pack_double (v);
    };
    const auto f = [&] (const char* k, float v)
    {
        p.pack (std::string (k));
        p.pack_float (v);
    };
    d ("Pitch", 1.0312);
    d ("Position", 61.2534);
    d ("Position2", 61.2498);
    d ("NormalizedPosition", 0.2531);
    d ("BPM", 127.93);
    d ("Length", 242.07);
    f ("EQLow", 0.51f);
    f ("EQMid", 0.47f);
    f ("EQHigh", 0.53f);
    p.pack (std::string ("Deck"));
    p.pack (2);
    p.pack (std::string ("Beat"));
    p.pack (3);
    return { buffer.data(), buffer.size() };
}

std::string waveformChunkBody()
{
    msgpack::sbuffer buffer;
    Packer p (buffer);
    const std::string hash = "0123456789abcdef0123456789abcdef";
    std::string data (8000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char) (i * 31);
    p.pack_map (5);
    p.pack (std::string ("Type"));
    p.pack (std::string ("waveform"));
    p.pack (std::string ("Hash"));
    p.pack_bin ((uint32_t) hash.size());
    p.pack_bin_body (hash.data(), (uint32_t) hash.size());
    p.pack (std::string ("Total"));
    p.pack (720000u);
    p.pack (std::string ("Order"));
    p.pack (17u);
    p.pack (std::string ("Data"));
    p.pack_bin ((uint32_t) data.size());
    p.pack_bin_body (data.data(), (uint32_t) data.size());
    return { buffer.data(), buffer.size() };
}

const std::string& body (int which)
{
    static const std::string bodies[] = { deckStateBody(), waveformChunkBody() };
    return bodies[which];
}

void BM_Ours (benchmark::State& state)
{
    const auto& bytes = body ((int) state.range (0));
    msgpack11::KeyCache keys; // kept from one message to the next, as the receiver does
    for (auto _ : state)
    {
        std::string error;
        auto value = msgpack11::MsgPack::parse (reinterpret_cast<const uint8_t*> (bytes.data()),
                                                bytes.size(), error, keys);
        benchmark::DoNotOptimize (value);
    }
    state.SetBytesProcessed ((int64_t) (state.iterations() * bytes.size()));
}

void BM_MsgpackC (benchmark::State& state)
{
    const auto& bytes = body ((int) state.range (0));
    for (auto _ : state)
    {
        auto handle = msgpack::unpack (bytes.data(), bytes.size());
        benchmark::DoNotOptimize (handle.get());
    }
    state.SetBytesProcessed ((int64_t) (state.iterations() * bytes.size()));
}

/** The receiver's whole path for a deck-state datagram: parse plus reading the eleven keys. */
void BM_DispatchDeckState (benchmark::State& state)
{
    std::string datagram = "\x01" + body (0);
    feed::DatagramEffect effect;
    msgpack11::KeyCache keys;
    for (auto _ : state)
    {
        feed::dispatchDatagram (reinterpret_cast<const uint8_t*> (datagram.data()), datagram.size(),
                                effect, keys);
        benchmark::DoNotOptimize (effect.deck);
    }
}

BENCHMARK (BM_Ours)->Arg (0)->Arg (1);
BENCHMARK (BM_MsgpackC)->Arg (0)->Arg (1);
BENCHMARK (BM_DispatchDeckState);

/** Console output plus a note of each run's time per iteration, for the ratio lines. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                nanosPerIteration[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    std::map<std::string, double> nanosPerIteration;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const char* names[] = { "deck-state body (", "waveform chunk (" };
    for (int i = 0; i < 2; ++i)
    {
        const auto ours = reporter.nanosPerIteration["BM_Ours/" + std::to_string (i)];
        const auto theirs = reporter.nanosPerIteration["BM_MsgpackC/" + std::to_string (i)];
        if (ours > 0 && theirs > 0)
            std::cout << names[i] << body (i).size()
                      << " bytes): ours / msgpack-c = " << ours / theirs
                      << (i == 0 ? "  (target <= 1.5)" : "") << "\n";
    }
    benchmark::Shutdown();
    return 0;
}
