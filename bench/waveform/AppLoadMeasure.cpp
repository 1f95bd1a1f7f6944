// Measures the whole main component (the program without its application shell) on the virtual
// display: frames per second that each GL context drew (and that the compositor handed to
// readers), CPU per thread group, resident memory, and the CPU of processes outside the program
// over the same seconds. Run through scripts/measure-waveforms.sh, which starts the virtual
// display and the deck feed. Everything is written under a temporary HOME.
//
//   AppLoadMeasure [seconds] [legacy | painted | repaint] [reader] [idle] [no-publish]
//                  [port=<udp port>] [scale=<display scale>] [zoom=<0.25 ... 8>]
//                  [watch=<label>:<pid> ...]
//
// "painted" (the program's default) paints the strokes on the CPU into rings of columns, only
// where they scrolled; "repaint" is the painted renderer as it was before (every view and changed
// strip painted whole at every frame, the frame handed over through a copy), the reference;
// "legacy" is the old renderer, every point drawn as an anti-aliased GL line.
// "scale=2" draws at display scale 2 (a measurement-only global scale factor: the window keeps
// its size in logical pixels and draws four times the pixels; the virtual screen must hold it).
// "zoom=" presses the zoom buttons until the zoom is the nearest they reach (0.25 and 8 exactly).
// "reader" starts a reader of the published frames (gst-launch-1.0 shmsrc ! fakesink) after the
// warm-up and counts its CPU and the frames it received; "idle" writes no waveforms, so no deck loads anything.
// "port=" sets the deck feed's port (default: the program's). "watch=xvfb:1234" reports the CPU of process 1234 as "xvfb".

#include "CacheFileWriter.h"
#include "MainComponentWindow.h"
#include "waveform/GStreamerTextureShare.h"
#include "waveform/WaveformCacheFile.h"
#include "waveform/WaveformRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
// A ten-minute track at 150 points per second, 4 sample pairs per point, with colours.
void writeTenMinuteCacheFile (const juce::String& id, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> sample (-128, 127), byte (0, 255);
    writeCacheFile (
        id, 150 * 600, 4,
        [&] (int, int, juce::int8& first, juce::int8& second)
        {
            first = (juce::int8) sample (rng);
            second = (juce::int8) sample (rng);
        },
        [&] (int, juce::uint8& r, juce::uint8& g, juce::uint8& b)
        {
            r = (juce::uint8) byte (rng);
            g = (juce::uint8) byte (rng);
            b = (juce::uint8) byte (rng);
        });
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

/** Seconds of CPU (user + system) that process `pid` has used so far; -1 once it is gone. */
double processCpuSeconds (int pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const auto close = stat.lastIndexOfChar (')');
    if (close < 0)
        return -1.0;
    const auto fields = juce::StringArray::fromTokens (stat.substring (close + 2), " ", "");
    if (fields.size() < 13)
        return -1.0;
    return (double) (fields[11].getLargeIntValue() + fields[12].getLargeIntValue())
           / (double) sysconf (_SC_CLK_TCK);
}

/** A process outside the program whose CPU is reported beside the program's. */
struct Watched
{
    juce::String label;
    int pid = 0;
    double before = 0;
};

/** A reader of the published frames in a process of its own, as a video tool would read them:
    shmsrc into a sink that throws the frames away, and notes each one on its standard output
    (one "chain" line per frame, line-buffered into `log`), so the frames it received can be
    counted. Stopped when destroyed. */
class FrameReader
{
public:
    FrameReader (const juce::File& socket, const juce::File& logFile)
        : log (logFile)
    {
        const auto path = "socket-path=" + socket.getFullPathName();
        std::vector<std::string> args { "stdbuf",       "-oL",         "gst-launch-1.0",
                                        "-v",           "shmsrc",      path.toStdString(),
                                        "is-live=true", "!",           "fakesink",
                                        "sync=false",   "silent=false" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy (&actions);
    }

    /** Frames received so far. */
    int countFrames() const
    {
        int frames = 0;
        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            frames += line.contains ("last-message = chain") ? 1 : 0;
        return frames;
    }

    ~FrameReader()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    int getPid() const { return pid; }

    /** True while the reader process runs (a reader that could not connect ends at once). An
        ended reader is reaped here, so it is never signalled afterwards. */
    bool isRunning()
    {
        if (pid > 0 && waitpid (pid, nullptr, WNOHANG) == pid)
            pid = 0;
        return pid > 0;
    }

private:
    const juce::File log;
    pid_t pid = 0;
};

struct SecondTimer : juce::Timer
{
    std::function<void()> onSecond;
    void timerCallback() override
    {
        if (onSecond != nullptr)
            onSecond();
    }
};

juce::String loadAverage()
{
    return juce::StringArray::fromTokens (juce::File ("/proc/loadavg").loadFileAsString(), " ", "")
        .joinIntoString (" ", 0, 3);
}

} // namespace

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? juce::jmax (2, atoi (argv[1])) : 20;
    bool idle = false, withReader = false, publish = true;
    float scale = 1.0f, zoomWanted = 1.0f;
    int port = 0;
    std::vector<Watched> watched;
    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "no-publish")
            publish = false;
        else if (arg == "legacy")
            WaveformRenderer::legacy() = true;
        else if (arg == "painted")
            WaveformRenderer::legacy() = false;
        else if (arg == "repaint")
        {
            WaveformRenderer::legacy() = false;
            WaveformRenderer::repaintAll() = true;
        }
        else if (arg.startsWith ("scale="))
            scale = arg.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        else if (arg.startsWith ("zoom="))
            zoomWanted = arg.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        else if (arg == "idle")
            idle = true;
        else if (arg == "reader")
            withReader = true;
        else if (arg.startsWith ("port="))
            port = arg.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        else if (arg.startsWith ("watch=") && arg.containsChar (':'))
            watched.push_back ({ arg.fromFirstOccurrenceOf ("=", false, false)
                                     .upToFirstOccurrenceOf (":", false, false),
                                 arg.fromLastOccurrenceOf (":", false, false).getIntValue() });
        else
        {
            std::fprintf (stderr, "AppLoadMeasure: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    // Never the user's settings or cache: a throw-away HOME.
    char home[] = "/tmp/zv-measure-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 1;
    setenv ("HOME", home, 1);

    juce::ScopedJuceInitialiser_GUI gui;
    if (scale > 0.0f && scale != 1.0f)
        juce::Desktop::getInstance().setGlobalScaleFactor (scale);

    // The feed script's titles, and the empty title (what every deck shows until a receiver
    // fills the titles), each with its own ten-minute waveform. Idle: none, nothing loads.
    if (! idle)
    {
        for (int deck = 1; deck <= 4; ++deck)
            writeTenMinuteCacheFile (waveformIdsForTitle ("Measure Track " + std::to_string (deck))
                                         .primary,
                                     (unsigned) deck);
        writeTenMinuteCacheFile (waveformIdsForTitle ({}).primary, 99);
    }

    auto window = std::make_unique<MainComponentWindow>();
    auto& main = window->main;
    if (port > 0)
    {
        auto settings = main.getSettings();
        settings.port = (juce::uint16) port;
        main.applySettings (settings);
    }
    if (! publish)
        main.getCompositor().publishEnabled.store (false);
    // The zoom buttons, as a user presses them.
    for (int i = 0; i < 40 && main.getZoom() < zoomWanted * 0.999f; ++i)
        main.zoomInButton.onClick();
    for (int i = 0; i < 40 && main.getZoom() > zoomWanted * 1.001f; ++i)
        main.zoomOutButton.onClick();

    // Warm-up: contexts created, geometry uploaded, the publishing socket made; the reader
    // connects a second before the measurement starts.
    auto* mm = juce::MessageManager::getInstance();
    mm->runDispatchLoopUntil (2000);
    std::unique_ptr<FrameReader> reader;
    if (withReader)
    {
        const auto socket =
            GStreamerTextureShare::socketPathFor (main.getCompositor().getServerName());
        for (int i = 0; i < 30 && ! socket.exists(); ++i)
            mm->runDispatchLoopUntil (100);
        reader =
            std::make_unique<FrameReader> (socket, juce::File (home).getChildFile ("reader.log"));
        if (reader->getPid() > 0)
            watched.push_back ({ "reader", reader->getPid() });
    }
    mm->runDispatchLoopUntil (1000);

    // CPU of each GL context's render calls (they take turns on one render thread).
    auto renderCpu = [&main]
    {
        std::array<juce::int64, 5> nanos {};
        for (int i = 0; i < 4; ++i)
            nanos[(size_t) i] = main.getWaveformView (i).getRenderCpuNanos();
        nanos[4] = main.getCompositor().getRenderCpuNanos();
        return nanos;
    };

    auto frames = [&main]
    {
        std::array<juce::uint32, 6> f {};
        for (int i = 0; i < 4; ++i)
            f[(size_t) i] = main.getWaveformView (i).getRenderedFrames();
        f[4] = main.getCompositor().getRenderedFrames();
        f[5] = main.getCompositor().getPublishedFrames();
        return f;
    };

    const bool readerAtStart = reader == nullptr || reader->isRunning();
    const auto received0 = reader != nullptr ? reader->countFrames() : 0;
    const auto rssBefore = residentKiB();
    for (auto& w : watched)
        w.before = processCpuSeconds (w.pid);
    const auto cpu0 = sampleCpu();
    const auto render0 = renderCpu();
    const auto frames0 = frames();
    const auto t0 = juce::Time::getMillisecondCounterHiRes();

    // The measured seconds run the program's own blocking message loop: runDispatchLoopUntil
    // looks for messages every millisecond, which would be counted as the program's CPU. A
    // timer samples the memory once a second and ends the loop.
    long rssPeak = rssBefore;
    SecondTimer everySecond;
    int secondsRun = 0;
    everySecond.onSecond = [&]
    {
        rssPeak = juce::jmax (rssPeak, residentKiB());
        if (++secondsRun >= seconds)
        {
            everySecond.stopTimer();
            mm->stopDispatchLoop();
        }
    };
    everySecond.startTimer (1000);
    mm->runDispatchLoop();

    const auto wall = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
    const auto cpu1 = sampleCpu();
    const auto render1 = renderCpu();
    const auto frames1 = frames();
    std::vector<double> watchedAfter;
    for (auto& w : watched)
        watchedAfter.push_back (processCpuSeconds (w.pid));
    const auto rssAfter = residentKiB();
    const auto received1 = reader != nullptr ? reader->countFrames() : 0;
    const bool readerAtEnd = reader == nullptr || reader->isRunning();

    int loaded = 0;
    for (int i = 0; i < 4; ++i)
        loaded += main.getWaveformView (i).isLoaded() ? 1 : 0;

    std::printf ("\nWhole main component: %s renderer, %d views loaded, %s, %.1f s measured\n",
                 WaveformRenderer::legacy()         ? "legacy"
                 : WaveformRenderer::repaintAll() ? "repaint"
                                                  : "painted",
                 loaded,
                 reader == nullptr                ? "no reader"
                 : (readerAtStart && readerAtEnd) ? "reader connected"
                                                  : "reader FAILED (it ended early)",
                 wall);
    const char* names[] = { "view 1", "view 2", "view 3", "view 4", "compositor", "published" };
    for (size_t i = 0; i < 6; ++i)
        std::printf ("  %-11s %6.1f frames/s\n", names[i], (frames1[i] - frames0[i]) / wall);
    if (reader != nullptr)
        std::printf ("  received    %6.1f frames/s (by the reader)\n",
                     (received1 - received0) / wall);

    const auto total = 100.0 * (cpu1.total - cpu0.total) / wall;
    double llvmpipe = 0, renderThreads = 0;
    std::printf ("  CPU         %6.1f %% of one core\n", total);
    for (const auto& [name, after] : cpu1.byName)
    {
        const auto before = cpu0.byName.count (name) ? cpu0.byName.at (name) : 0.0;
        const auto percent = 100.0 * (after - before) / wall;
        if (name == "llvmpipe")
            llvmpipe += percent;
        if (name == "OpenGL Renderer") // JUCE's name for each GL context's render thread
            renderThreads += percent;
        if (percent >= 0.1)
            std::printf ("    %-20s %6.1f %%\n", name.toRawUTF8(), percent);
    }
    std::printf ("  split       llvmpipe %.1f %%, GL render threads %.1f %%, rest %.1f %%\n",
                 llvmpipe, renderThreads, total - llvmpipe - renderThreads);
    // Each context's render() by the render thread's CPU clock (the compositor's figure is the
    // published frame's passes, on the publishing thread where it paints on the CPU), the
    // publisher's threads (the painting thread, appsrc's streaming thread into shmsink, and the
    // repeater) and the message thread, which runs the update tick.
    auto percentOf = [&] (juce::int64 nanos) { return 100.0 * (double) nanos / 1.0e9 / wall; };
    auto named = [&] (const char* name)
    {
        const auto after = cpu1.byName.count (name) ? cpu1.byName.at (name) : 0.0;
        const auto before = cpu0.byName.count (name) ? cpu0.byName.at (name) : 0.0;
        return 100.0 * (after - before) / wall;
    };
    std::printf ("  render      views %.1f/%.1f/%.1f/%.1f %%, compositor %.1f %% (thread CPU clock "
                 "in render)\n",
                 percentOf (render1[0] - render0[0]), percentOf (render1[1] - render0[1]),
                 percentOf (render1[2] - render0[2]), percentOf (render1[3] - render0[3]),
                 percentOf (render1[4] - render0[4]));
    std::printf ("  publisher   %.1f %% (frames:paint %.1f, frames:src %.1f, frames:repeat %.1f); "
                 "message thread (tick) %.1f %%\n",
                 named ("frames:paint") + named ("frames:src") + named ("frames:repeat"),
                 named ("frames:paint"), named ("frames:src"), named ("frames:repeat"),
                 named ("AppLoadMeasure"));
    std::printf ("  setup       display scale %.2f, zoom %.4g\n", (double) scale,
                 (double) main.getZoom());
    std::printf ("  RSS         %6ld MiB before, %ld MiB peak, %ld MiB after\n", rssBefore / 1024,
                 rssPeak / 1024, rssAfter / 1024);
    for (size_t i = 0; i < watched.size(); ++i)
    {
        const auto& w = watched[i];
        if (w.before < 0 || watchedAfter[i] < 0)
            std::printf ("  outside     %s: not measured (process %d gone)\n", w.label.toRawUTF8(),
                         w.pid);
        else
            std::printf ("  outside     %s %.1f %% of one core\n", w.label.toRawUTF8(),
                         100.0 * (watchedAfter[i] - w.before) / wall);
    }
    std::printf ("  load average %s on %ld cores\n", loadAverage().toRawUTF8(),
                 sysconf (_SC_NPROCESSORS_ONLN));
    std::fflush (stdout);

    reader.reset();
    window.reset();
    juce::File (home).deleteRecursively();
    return readerAtStart && readerAtEnd ? 0 : 1;
}
