// Loading a realistic waveform cache file (10 minutes at 150 points per second, 4 samples per
// point, with a colour table) into vertex geometry, side by side with a plain read of the same
// file. The ratio of the two is printed at the end; the goal is at most 2x.

#include "waveform/WaveformCacheFile.h"
#include "waveform/WaveformGeometry.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <cstdio>
#include <map>
#include <random>

namespace
{
constexpr int pointsPerSecond = 150, seconds = 600, samplesPerPoint = 4;
constexpr int pointCount = pointsPerSecond * seconds;

// Benchmarks run in a throw-away folder, never in the user's cache.
struct TemporaryCache
{
    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("zv-waveform-bench", "", false);
    juce::String id = "0123456789abcdef0123456789abcdef";
    juce::File file;

    TemporaryCache()
    {
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        file = getWaveformCacheFile (id);
        file.getParentDirectory().createDirectory();

        juce::MemoryOutputStream out;
        auto word = [&out] (juce::int32 v) { out.writeInt (v); }; // little-endian
        word (1);
        word (samplesPerPoint);
        word (0);
        word (0);
        word (0);
        word (pointCount);

        std::mt19937 rng (1234);
        std::uniform_int_distribution<int> sample (-128, 127), byte (0, 255);
        for (int i = 0; i < pointCount * samplesPerPoint; ++i)
        {
            out.writeByte ((char) sample (rng));
            out.writeByte ((char) sample (rng));
        }
        out.write ("CLRS", 4);
        word (pointCount);
        for (int i = 0; i < pointCount * 3; ++i)
            out.writeByte ((char) byte (rng));

        file.replaceWithData (out.getData(), out.getDataSize());
    }

    ~TemporaryCache() { home.deleteRecursively(); }
};

TemporaryCache& cache()
{
    static TemporaryCache c;
    return c;
}

std::map<std::string, double> meanNs;

// Mean wall time per iteration of the benchmark's last run, for the ratio printed at the end.
void record (benchmark::State& state, const std::string& name, juce::int64 startTicks)
{
    const auto elapsed = juce::Time::highResolutionTicksToSeconds (
        juce::Time::getHighResolutionTicks() - startTicks);
    meanNs[name] = elapsed * 1e9 / (double) state.iterations();
}

void BM_PlainRead (benchmark::State& state)
{
    const auto& file = cache().file;
    juce::MemoryBlock block;
    const auto start = juce::Time::getHighResolutionTicks();
    for (auto _ : state)
    {
        juce::FileInputStream in (file);
        block.setSize ((size_t) in.getTotalLength());
        benchmark::DoNotOptimize (in.read (block.getData(), (int) block.getSize()));
    }
    record (state, "read", start);
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) file.getSize());
}

// A fresh geometry per load, as when a new track arrives and its vertices move into a view.
void BM_LoadGeometryFresh (benchmark::State& state)
{
    const auto& id = cache().id;
    const auto start = juce::Time::getHighResolutionTicks();
    for (auto _ : state)
    {
        WaveformGeometry g;
        benchmark::DoNotOptimize (loadWaveformGeometry (id, g, 0.0f));
        benchmark::DoNotOptimize (g.vertices.data());
    }
    record (state, "fresh", start);
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) cache().file.getSize());
}

// The same geometry reused, so its vertex storage is already there.
void BM_LoadGeometryReused (benchmark::State& state)
{
    const auto& id = cache().id;
    WaveformGeometry g;
    const auto start = juce::Time::getHighResolutionTicks();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (loadWaveformGeometry (id, g, 0.0f));
        benchmark::DoNotOptimize (g.vertices.data());
    }
    record (state, "reused", start);
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) cache().file.getSize());
}

BENCHMARK (BM_PlainRead)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LoadGeometryFresh)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LoadGeometryReused)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    cache();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (meanNs.count ("read") && meanNs["read"] > 0)
    {
        std::printf ("\nFile: %d points, S = %d, %lld bytes\n", pointCount, samplesPerPoint,
                     (long long) cache().file.getSize());
        for (const char* name : { "fresh", "reused" })
            if (meanNs.count (name))
                std::printf (
                    "load (%s geometry) / plain read = %.2fx  (%.0f us vs %.0f us; goal <= 2x)\n",
                    name, meanNs[name] / meanNs["read"], meanNs[name] / 1000.0,
                    meanNs["read"] / 1000.0);
    }
    return 0;
}
