// Measures the whole main component (the program without its application shell) with four
// decks on the virtual display: CPU use per thread group, resident memory, and frames per
// second of each GL context. Run through scripts/measure-waveforms.sh, which starts the virtual
// display and a deck feed. Everything is written under a temporary HOME.
//
//   AppLoadMeasure [seconds] [no-publish] [legacy | painted]
//
// "legacy" draws every point as an anti-aliased line (the program's default), "painted" paints
// the strokes on the CPU into one texture per view or strip.

#include "MainComponentWindow.h"
#include "waveform/WaveformCacheFile.h"
#include "waveform/WaveformRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <unistd.h>

namespace
{
// A ten-minute track at 150 points per second, 4 sample pairs per point, with colours.
void writeCacheFile (const juce::String& id, unsigned seed)
{
    constexpr int points = 150 * 600, samplesPerPoint = 4;
    juce::MemoryOutputStream out;
    for (int word : { 1, samplesPerPoint, 0, 0, 0, points })
        out.writeInt (word);
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> sample (-128, 127), byte (0, 255);
    for (int i = 0; i < points * samplesPerPoint * 2; ++i)
        out.writeByte ((char) sample (rng));
    out.write ("CLRS", 4);
    out.writeInt (points);
    for (int i = 0; i < points * 3; ++i)
        out.writeByte ((char) byte (rng));

    auto file = getWaveformCacheFile (id);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (out.getData(), out.getDataSize());
}

struct CpuSample
{
    double total = 0;                      // seconds of CPU, whole process
    std::map<juce::String, double> byName; // seconds of CPU per thread name
};

CpuSample sampleCpu()
{
    const double tick = 1.0 / (double) sysconf (_SC_CLK_TCK);
    CpuSample s;
    for (const auto& task :
         juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        const auto open = stat.indexOfChar ('('), close = stat.lastIndexOfChar (')');
        if (open < 0 || close < open)
            continue;
        auto name = stat.substring (open + 1, close);
        // llvmpipe-0, llvmpipe-1 ... count as one group
        name = name.trimCharactersAtEnd ("0123456789").trimCharactersAtEnd ("-:");
        const auto fields = juce::StringArray::fromTokens (stat.substring (close + 2), " ", "");
        if (fields.size() < 13)
            continue;
        const double seconds =
            (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) * tick;
        s.byName[name] += seconds;
        s.total += seconds;
    }
    return s;
}

long residentKiB()
{
    for (const auto& line :
         juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? juce::jmax (2, atoi (argv[1])) : 20;

    // Never the user's settings or cache: a throw-away HOME.
    char home[] = "/tmp/zv-measure-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 1;
    setenv ("HOME", home, 1);

    juce::ScopedJuceInitialiser_GUI gui;

    // The feed script's titles, and the empty title (what every deck shows until a receiver
    // fills the titles), each with its own ten-minute waveform.
    for (int deck = 1; deck <= 4; ++deck)
        writeCacheFile (waveformIdsForTitle ("Measure Track " + std::to_string (deck)).primary,
                        (unsigned) deck);
    writeCacheFile (waveformIdsForTitle ({}).primary, 99);

    auto window = std::make_unique<MainComponentWindow>();
    auto& main = window->main;
    for (int i = 2; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "no-publish")
            main.getCompositor().publishEnabled.store (false);
        if (juce::String (argv[i]) == "legacy")
            WaveformRenderer::legacy() = true;
        if (juce::String (argv[i]) == "painted")
            WaveformRenderer::legacy() = false;
    }
    auto* mm = juce::MessageManager::getInstance();
    mm->runDispatchLoopUntil (3000); // warm-up: contexts created, geometry uploaded

    auto frames = [&main]
    {
        std::array<juce::uint32, 6> f {};
        for (int i = 0; i < 4; ++i)
            f[(size_t) i] = main.getWaveformView (i).getRenderedFrames();
        f[4] = main.getCompositor().getRenderedFrames();
        f[5] = main.getCompositor().getPublishedFrames();
        return f;
    };

    const auto rssBefore = residentKiB();
    const auto cpu0 = sampleCpu();
    const auto frames0 = frames();
    const auto t0 = juce::Time::getMillisecondCounterHiRes();

    long rssPeak = rssBefore;
    for (int s = 0; s < seconds; ++s)
    {
        mm->runDispatchLoopUntil (1000);
        rssPeak = juce::jmax (rssPeak, residentKiB());
    }

    const auto wall = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
    const auto cpu1 = sampleCpu();
    const auto frames1 = frames();
    const auto rssAfter = residentKiB();

    int loaded = 0;
    for (int i = 0; i < 4; ++i)
        loaded += main.getWaveformView (i).isLoaded() ? 1 : 0;

    std::printf ("\nWhole main component, %d views loaded, %.1f s measured\n", loaded, wall);
    const char* names[] = { "view 1", "view 2", "view 3", "view 4", "compositor", "published" };
    for (size_t i = 0; i < 6; ++i)
        std::printf ("  %-11s %6.1f frames/s\n", names[i], (frames1[i] - frames0[i]) / wall);

    std::printf ("  CPU         %6.1f %% of one core\n", 100.0 * (cpu1.total - cpu0.total) / wall);
    for (const auto& [name, after] : cpu1.byName)
    {
        const auto before = cpu0.byName.count (name) ? cpu0.byName.at (name) : 0.0;
        const auto percent = 100.0 * (after - before) / wall;
        if (percent >= 0.1)
            std::printf ("    %-20s %6.1f %%\n", name.toRawUTF8(), percent);
    }
    std::printf ("  RSS         %6ld MiB before, %ld MiB peak, %ld MiB after\n", rssBefore / 1024,
                 rssPeak / 1024, rssAfter / 1024);
    std::fflush (stdout);

    window.reset();
    juce::File (home).deleteRecursively();
    return 0;
}
