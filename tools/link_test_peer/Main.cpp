// A Link peer that records what the session does, one line per event, times in microseconds on
// Link's clock (CLOCK_MONOTONIC_RAW on Linux):
//
//   peers <time> <count>
//   tempo <time> <bpm>
//   playing <time> <0|1>
//   beat <time of the beat> <phase 0-3> <bpm>
//
// It never changes the session. Run it only inside a network namespace of its own: Link
// announces itself on every interface.
//
//   link_test_peer --out FILE [--seconds S] [--no-start-stop-sync]

#include <ableton/Link.hpp>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace
{
std::atomic<bool> stopRequested { false };

void requestStop (int)
{
    stopRequested = true;
}

int usage (const char* program)
{
    std::fprintf (stderr, "usage: %s --out FILE [--seconds S] [--no-start-stop-sync]\n", program);
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    std::string outPath;
    double seconds = 0; // 0: until SIGTERM or SIGINT
    bool startStopSync = true;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc)
            outPath = argv[++i];
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (arg == "--no-start-stop-sync")
            startStopSync = false;
        else
            return usage (argv[0]);
    }
    if (outPath.empty())
        return usage (argv[0]);

    FILE* out = std::fopen (outPath.c_str(), "w");
    if (out == nullptr)
    {
        std::perror (outPath.c_str());
        return 1;
    }

    std::signal (SIGTERM, requestStop);
    std::signal (SIGINT, requestStop);

    constexpr double quantum = 4.0;
    ableton::Link link (60.0); // a tempo no deck of the tests plays, so following shows
    link.enableStartStopSync (startStopSync);
    link.enable (true);

    const auto start = link.clock().micros();
    long long lastPeers = -1;
    double lastTempo = -1;
    int lastPlaying = -1;
    bool haveBeat = false;
    double lastBeat = 0;

    while (! stopRequested)
    {
        const auto now = link.clock().micros();
        if (seconds > 0 && (double) (now - start).count() >= seconds * 1e6)
            break;

        const auto state = link.captureAppSessionState();
        const auto peers = (long long) link.numPeers();
        if (peers != lastPeers)
            std::fprintf (out, "peers %lld %lld\n", (long long) now.count(), lastPeers = peers);
        if (state.tempo() != lastTempo)
            std::fprintf (out, "tempo %lld %.6f\n", (long long) now.count(),
                          lastTempo = state.tempo());
        const int playing = state.isPlaying() ? 1 : 0;
        if (playing != lastPlaying)
            std::fprintf (out, "playing %lld %d\n", (long long) now.count(), lastPlaying = playing);

        // Each whole beat once, when it has passed; a timeline forced backwards restarts the
        // count without recording, a forward jump records only the latest beat.
        const double beat = std::floor (state.beatAtTime (now, quantum));
        if (haveBeat && beat > lastBeat)
        {
            const auto at = state.timeAtBeat (beat, quantum);
            const double phase = std::fmod (std::round (state.phaseAtTime (at, quantum)), quantum);
            std::fprintf (out, "beat %lld %d %.6f\n", (long long) at.count(), (int) phase,
                          state.tempo());
        }
        haveBeat = true;
        lastBeat = beat;
        std::fflush (out);

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    link.enable (false);
    std::fclose (out);
    return 0;
}
