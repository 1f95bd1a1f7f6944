// Latency from a deck-state datagram to the published frame that shows it: the main component on
// the virtual display receives a loopback feed, and a reader of the published frames (GStreamer
// shmsrc into an appsink, on a thread of its own, as any video tool would read them) looks at the
// pixels of every frame it receives.
//
// Deck 1's waveform is silent in the first half of its track and loud in the second half, so
// the upper part of deck 1's band in the frame is empty around position 0.25 and full around
// 0.75. Each sample jumps deck 1 from one half to the other (a jump far beyond anything that is
// eased in: the picture must follow at once) at a random moment, and measures from just before
// the datagram is written until the reader has a frame showing the new half. The feed keeps
// sending deck 1's state 60 times a second in between, as a real feed does.
//
//   published_latency_bench [samples] [paused | playing] [legacy | painted]
//
// "paused": deck 1 alone holds still between jumps (nothing else moves: the compositor has
// nothing to draw until the jump). "playing": all four decks play and deck 1 jumps while
// playing. Prints "latency published-<mode> n=<count> timeouts=<..> p50_us=<..> p99_us=<..>
// mean_us=<..> frames=<frames read> published_fps=<frames published per second while sampling>
// renderer=<..>" (the program's default renderer unless one is named), and per sample on stderr
// when the update tick had applied the jump. Needs a display (scripts/bench.sh starts a virtual
// one). HOME and the socket folder are temporary folders of the run.

#include "CacheFileWriter.h"
#include "LatencySummary.h"
#include "MainComponentWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "waveform/GStreamerTextureShare.h"
#include "waveform/WaveformCompositor.h"
#include "waveform/WaveformRenderer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <msgpack.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double trackSeconds = 600.0;
constexpr double silentPosition = 0.25, loudPosition = 0.75; // normalised
constexpr auto sampleTimeout = std::chrono::seconds (1);

juce::String titleOf (int deck)
{
    return "Latency Track " + juce::String (deck);
}

// Ten minutes at 150 points per second. Deck 1: silent first half, a loud second half (every
// point between 80 and 120 of 127, so the upper part of its band is covered); the other decks: the
// whole-program measurement's random waveform (they add the usual drawing work).
void writeWaveforms()
{
    constexpr int points = 150 * 600;
    std::mt19937 rng (5);
    std::uniform_int_distribution<int> loud (80, 120), sample (-128, 127), byte (0, 255);
    const auto colour = [&] (int, juce::uint8& r, juce::uint8& g, juce::uint8& b)
    {
        r = (juce::uint8) byte (rng);
        g = (juce::uint8) byte (rng);
        b = (juce::uint8) byte (rng);
    };
    writeCacheFile (
        waveformIdsForTitle (titleOf (1).toStdString()).primary, points, 1,
        [&] (int p, int, juce::int8& first, juce::int8& second)
        {
            const bool audible = p >= points / 2;
            first = (juce::int8) (audible ? loud (rng) : 0);
            second = (juce::int8) (audible ? -loud (rng) : 0);
        },
        colour);
    for (int deck = 2; deck <= 4; ++deck)
        writeCacheFile (
            waveformIdsForTitle (titleOf (deck).toStdString()).primary, points, 4,
            [&] (int, int, juce::int8& first, juce::int8& second)
            {
                first = (juce::int8) sample (rng);
                second = (juce::int8) sample (rng);
            },
            colour);
}

std::vector<uint8_t> datagram (uint8_t type, const msgpack::sbuffer& body)
{
    std::vector<uint8_t> bytes (1 + body.size());
    bytes[0] = type;
    std::memcpy (bytes.data() + 1, body.data(), body.size());
    return bytes;
}

std::vector<uint8_t> deckState (int deck, double normalizedPosition)
{
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> p (buffer);
    p.pack_map (7);
    p.pack (std::string ("Deck"));
    p.pack (deck);
    p.pack (std::string ("Position"));
    p.pack_double (normalizedPosition * trackSeconds);
    p.pack (std::string ("NormalizedPosition"));
    p.pack_double (normalizedPosition);
    p.pack (std::string ("Length"));
    p.pack_double (trackSeconds);
    p.pack (std::string ("BPM"));
    p.pack_double (124.0);
    p.pack (std::string ("Pitch"));
    p.pack_double (0.0);
    p.pack (std::string ("Beat"));
    p.pack (1);
    return datagram (1, buffer);
}

std::vector<uint8_t> metadata (int deck)
{
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> p (buffer);
    p.pack_map (5);
    for (auto [key, value] : { std::pair<const char*, juce::String> { "Title", titleOf (deck) },
                               { "Artist", "Latency" },
                               { "Album", "Bench" },
                               { "FilePath", "/music/latency-" + juce::String (deck) + ".wav" } })
    {
        p.pack (std::string (key));
        p.pack (value.toStdString());
    }
    p.pack (std::string ("Deck"));
    p.pack (deck);
    return datagram (2, buffer);
}

enum class Look
{
    unknown,
    silent,
    loud
};

/** Reads the published frames like any other reader and keeps, per look of deck 1's band, when
    a frame with that look arrived first after a frame with the other look. */
class FrameWatcher
{
public:
    explicit FrameWatcher (const juce::File& socket)
        : socketPath (socket)
    {
    }

    ~FrameWatcher()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    void start()
    {
        thread = std::thread ([this] { run(); });
    }

    /** When the first frame of the current run of frames showing `look` arrived (0: never). */
    Clock::rep seenSince (Look look) const
    {
        return look == Look::loud ? loudSince.load() : silentSince.load();
    }

    juce::uint64 getFrames() const { return frames.load(); }
    bool isConnected() const { return connected.load(); }

private:
    void run()
    {
        while (running)
        {
            if (! readUntilStopped())
                std::this_thread::sleep_for (
                    std::chrono::milliseconds (50)); // socket not there yet
        }
    }

    /** One pipeline from connecting until it fails or the watcher stops; false when it never
        got going. */
    bool readUntilStopped()
    {
        const auto description = "shmsrc socket-path=\"" + socketPath.getFullPathName()
                                 + "\" is-live=true ! "
                                 + GStreamerTextureShare::capsFor (WaveformCompositor::frameWidth,
                                                                   WaveformCompositor::frameHeight)
                                 + " ! appsink name=sink sync=false max-buffers=0";
        GError* error = nullptr;
        auto* pipeline = gst_parse_launch (description.toRawUTF8(), &error);
        if (error != nullptr)
        {
            std::fprintf (stderr, "reader pipeline: %s\n", error->message);
            g_error_free (error);
            if (pipeline != nullptr)
                gst_object_unref (pipeline);
            running = false;
            return false;
        }
        auto* sink = gst_bin_get_by_name (GST_BIN (pipeline), "sink");
        bool gotFrames = false;
        if (gst_element_set_state (pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
        {
            while (running)
            {
                auto* sample = gst_app_sink_try_pull_sample (GST_APP_SINK (sink), GST_SECOND / 10);
                if (sample == nullptr)
                {
                    if (gst_app_sink_is_eos (GST_APP_SINK (sink)))
                        break;
                    continue;
                }
                const auto arrived = Clock::now().time_since_epoch().count();
                gotFrames = true;
                connected = true;
                look (gst_sample_get_buffer (sample), arrived);
                gst_sample_unref (sample);
                ++frames;
            }
        }
        gst_element_set_state (pipeline, GST_STATE_NULL);
        gst_object_unref (sink);
        gst_object_unref (pipeline);
        return gotFrames;
    }

    // The upper part of deck 1's band (rows 50-90 of the frame, top row first; the band is rows
    // 24-263 with its centre at row 144): about empty when silent, about full when loud.
    void look (GstBuffer* buffer, Clock::rep arrived)
    {
        GstMapInfo map;
        if (buffer == nullptr || ! gst_buffer_map (buffer, &map, GST_MAP_READ))
            return;
        constexpr int width = WaveformCompositor::frameWidth;
        if (map.size >= (size_t) width * 4 * 100)
        {
            int lit = 0, total = 0;
            for (int row = 50; row <= 90; row += 2)
                for (int x = 2; x < width; x += 4, ++total)
                    lit += map.data[((size_t) row * width + (size_t) x) * 4 + 3] > 32 ? 1 : 0;
            const auto fraction = (double) lit / total;
            const auto now = fraction > 0.5    ? Look::loud
                             : fraction < 0.05 ? Look::silent
                                               : Look::unknown;
            if (now != Look::unknown && now != last)
            {
                (now == Look::loud ? loudSince : silentSince).store (arrived);
                last = now;
            }
        }
        gst_buffer_unmap (buffer, &map);
    }

    const juce::File socketPath;
    std::thread thread;
    std::atomic<bool> running { true }, connected { false };
    std::atomic<Clock::rep> loudSince { 0 }, silentSince { 0 };
    std::atomic<juce::uint64> frames { 0 };
    Look last = Look::unknown; // reader thread only
};

/** The deck feed, driven from the message thread between messages: deck states 60 times a
    second (deck 1 at `base`, advancing when playing; the other decks only when playing) and the
    metadata once a second. */
class Feed
{
public:
    Feed (int port, bool playingMode)
        : port (port)
        , playing (playingMode)
    {
    }

    void jumpTo (double position)
    {
        base = position;
        baseTime = Clock::now();
        send (deckState (1, base));
    }

    /** Sends what is due now. */
    void service()
    {
        const auto now = Clock::now();
        if (now >= nextMeta)
        {
            for (int deck = 1; deck <= (playing ? 4 : 1); ++deck)
                send (metadata (deck));
            nextMeta = now + std::chrono::seconds (1);
        }
        if (now >= nextState)
        {
            const auto elapsed = std::chrono::duration<double> (now - baseTime).count();
            send (deckState (1, base + (playing ? elapsed / trackSeconds : 0.0)));
            if (playing)
            {
                const auto t = std::chrono::duration<double> (now - started).count();
                for (int deck = 2; deck <= 4; ++deck)
                    send (deckState (deck, std::fmod (0.1 * deck + t / trackSeconds, 1.0)));
            }
            nextState += std::chrono::microseconds (16667);
            if (nextState < now)
                nextState = now + std::chrono::microseconds (16667);
        }
    }

private:
    void send (const std::vector<uint8_t>& bytes)
    {
        socket.write ("127.0.0.1", port, bytes.data(), (int) bytes.size());
    }

    juce::DatagramSocket socket;
    const int port;
    const bool playing;
    double base = loudPosition;
    Clock::time_point started = Clock::now(), baseTime = started, nextMeta = started,
                      nextState = started;
};

/** Runs the message loop (and the feed) until `done()` or `timeout`; false on timeout. */
template<typename Done>
bool pumpUntil (Feed& feed, Done done, Clock::duration timeout)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = Clock::now() + timeout;
    while (! done())
    {
        if (Clock::now() >= end)
            return false;
        feed.service();
        mm->runDispatchLoopUntil (1);
    }
    return true;
}

struct Result
{
    LatencySummary latency;
    juce::uint64 framesRead = 0;
    double publishedPerSecond = 0; // while sampling
};

Result measure (int samples, bool playing)
{
    auto window = std::make_unique<MainComponentWindow>();
    auto& main = window->main;
    auto settings = main.getSettings();
    settings.ipAddress = "127.0.0.1";
    settings.port = (juce::uint16) zvtest::freeUdpPort();
    settings.sendOSC = false;
    settings.syphonSpoutEnabled = true;
    main.applySettings (settings);

    Feed feed (settings.port, playing);
    FrameWatcher watcher (
        GStreamerTextureShare::socketPathFor (main.getCompositor().getServerName()));
    watcher.start();

    // Warm-up: deck 1 loaded, at the loud half, and the reader sees it.
    feed.jumpTo (loudPosition);
    if (! pumpUntil (
            feed, [&] { return watcher.seenSince (Look::loud) != 0; }, std::chrono::seconds (15)))
    {
        std::fprintf (stderr, "the reader never saw deck 1's waveform (reader %s)\n",
                      watcher.isConnected() ? "connected" : "not connected");
        return {};
    }
    pumpUntil (
        feed, [] { return false; }, std::chrono::milliseconds (500));
    const auto sampling = Clock::now();
    const auto publishedBefore = main.getCompositor().getPublishedFrames();

    std::mt19937 rng (23);
    std::uniform_int_distribution<int> pauseMs (200, 400);
    std::vector<double> micros;
    size_t timeouts = 0;
    auto target = Look::loud;
    for (int k = 0; k < samples; ++k)
    {
        pumpUntil (
            feed, [] { return false; }, std::chrono::milliseconds (pauseMs (rng)));
        target = target == Look::loud ? Look::silent : Look::loud;
        const auto start = Clock::now();
        feed.jumpTo (target == Look::loud ? loudPosition : silentPosition);
        // Per sample on stderr (kept in the raw folder): when the update tick had applied the
        // jump (the minideck's position, polled between messages) and how many frames were
        // published in between, to tell the tick's share from the drawing's.
        const auto published0 = main.getCompositor().getPublishedFrames();
        const auto wanted = target == Look::loud ? loudPosition : silentPosition;
        double tickMs = -1;
        const bool ok = pumpUntil (
            feed,
            [&]
            {
                if (tickMs < 0
                    && std::abs (main.getMinideck (0).normalizedPosition - wanted) < 0.01)
                    tickMs =
                        std::chrono::duration<double, std::milli> (Clock::now() - start).count();
                return watcher.seenSince (target) > start.time_since_epoch().count();
            },
            sampleTimeout);
        const auto seenMs =
            std::chrono::duration<double, std::milli> (Clock::duration (watcher.seenSince (target))
                                                       - start.time_since_epoch())
                .count();
        std::fprintf (
            stderr,
            "sample %d: tick applied after %.1f ms, %u frames published, seen after %.1f ms\n", k,
            tickMs, main.getCompositor().getPublishedFrames() - published0, ok ? seenMs : -1.0);
        if (ok)
            micros.push_back (seenMs * 1000.0);
        else
            ++timeouts;
    }
    Result result;
    result.publishedPerSecond = (main.getCompositor().getPublishedFrames() - publishedBefore)
                                / std::chrono::duration<double> (Clock::now() - sampling).count();
    result.framesRead = watcher.getFrames();
    result.latency = summarise (std::move (micros), timeouts);
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    const int samples = argc > 1 ? std::max (5, atoi (argv[1])) : 60;
    bool playing = false;
    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "playing" || arg == "paused")
            playing = arg == "playing";
        else if (arg == "legacy" || arg == "painted")
            WaveformRenderer::legacy() = arg == "legacy";
        else
        {
            std::fprintf (stderr, "published_latency_bench: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    // Never the user's settings, cache or socket folder (nor another run's socket).
    char home[] = "/tmp/zv-published-latency-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 1;
    setenv ("HOME", home, 1);
    const auto runtime = juce::File (home).getChildFile ("runtime");
    runtime.createDirectory();
    runtime.setExecutePermission (true);
    chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);

    int status = 1;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        gst_init (nullptr, nullptr);
        writeWaveforms();
        const auto r = measure (samples, playing);
        const auto& s = r.latency;
        std::printf ("latency published-%s n=%zu timeouts=%zu p50_us=%.1f p99_us=%.1f mean_us=%.1f "
                     "frames=%llu published_fps=%.1f renderer=%s\n",
                     playing ? "playing" : "paused", s.count, s.timeouts, s.p50, s.p99, s.mean,
                     (unsigned long long) r.framesRead, r.publishedPerSecond,
                     WaveformRenderer::legacy() ? "legacy" : "painted");
        std::fflush (stdout);
        status = s.count > 0 ? 0 : 1;
    }
    juce::File (home).deleteRecursively();
    return status;
}
