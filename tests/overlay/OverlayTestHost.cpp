// A stand-in for the booth around the real overlay server, for the Python client tests: four
// decks playing (DeckMotion fed datagrams every 33 ms), their waveforms written as real cache
// files, and a tick every 14 ms that publishes a snapshot and measures how long publishing
// took. Commands on standard input, one per line:
//   config <listen> <port> <key>   apply server settings ("off" as listen: stop the server)
//   title <deck> <text>            load a track on a deck
//   unstored <deck> <title>        load a track whose waveform is held in memory only (the cache
//                                  could not store it)
//   entry <deck> <title>           a set list entry for a track that started now
//   noise on|off                   deck 4's title changes at every tick to one of two texts of
//                                  300 kB (the whole state goes out at every tick)
//   stats                          print "stats <ticks> <longest publish µs> <ticks late>
//                                  <WebSocket clients>"
//   quit
// Prints "status <text>" whenever the server's status line changes.
// HOME must point at a temporary folder: the cache files go below it.

#include "feed/DeckMotion.h"
#include "feed/MonotonicClock.h"
#include "feed/UnstoredWaveforms.h"
#include "overlay/OverlayService.h"
#include "waveform/WaveformCacheFile.h"

#include <atomic>
#include <cmath>
#include <iostream>
#include <mutex>
#include <thread>

namespace
{
constexpr double trackSeconds = 240.0;
constexpr int pointsPerSecond = 150;

juce::MemoryBlock cacheFileBytes (int deck);

void writeCacheFile (const juce::String& title, int deck)
{
    const auto file = getWaveformCacheFile (waveformIdForTitle (title.toStdString()));
    file.getParentDirectory().createDirectory();
    const auto bytes = cacheFileBytes (deck);
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

void keepInMemoryOnly (const juce::String& title, int deck)
{
    const auto bytes = cacheFileBytes (deck);
    const auto* p = static_cast<const juce::uint8*> (bytes.getData());
    UnstoredWaveforms::getInstance().add (
        waveformIdForTitle (title.toStdString()).toStdString(),
        std::make_shared<const std::vector<juce::uint8>> (p, p + bytes.getSize()));
}

juce::MemoryBlock cacheFileBytes (int deck)
{
    const int n = (int) (trackSeconds * pointsPerSecond);
    juce::MemoryOutputStream out;
    for (const int word : { 0, 1, 0, 0, 0, n })
        out.writeInt (word);
    for (int k = 0; k < n; ++k)
    {
        // A pattern with a period of 0.2 s, so that movement shows in pictures.
        const auto v = (int) (30 + 90 * std::abs (std::sin (k * juce::MathConstants<double>::pi / 30.0)));
        out.writeByte ((char) -v);
        out.writeByte ((char) (v / 2));
    }
    out.write ("CLRS", 4);
    out.writeInt (n);
    const juce::uint8 colours[4][3] = { { 255, 64, 64 }, { 64, 160, 255 }, { 255, 200, 0 }, { 0, 220, 120 } };
    for (int k = 0; k < n; ++k)
        out.write (colours[deck], 3);
    return out.getMemoryBlock();
}
} // namespace

int main()
{
    std::mutex lock;
    std::array<juce::String, 4> titles { "First track", "Second track",
                                         juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e Title"),
                                         "<script>window.injected=1</script><img src=x onerror=window.injected=2>" };
    std::array<bool, 4> changed { true, true, true, true };
    overlay::OverlayService::Wanted wanted;
    std::atomic<bool> quit { false }, wantStats { false }, noise { false };
    bool wantedChanged = false;
    setlist::Entries setList; // under `lock`

    for (int i = 0; i < 4; ++i)
        writeCacheFile (titles[(size_t) i], i);

    std::thread input ([&]
                       {
                           std::string line;
                           while (std::getline (std::cin, line))
                           {
                               const juce::String command (line);
                               const auto word = command.upToFirstOccurrenceOf (" ", false, false);
                               const auto rest = command.fromFirstOccurrenceOf (" ", false, false);
                               const std::lock_guard<std::mutex> guard (lock);
                               if (word == "config")
                               {
                                   const auto parts = juce::StringArray::fromTokens (rest, " ", "");
                                   wanted.enabled = parts[0] != "off";
                                   wanted.config.listen = parts[0];
                                   wanted.config.port = parts[1].getIntValue();
                                   wanted.config.key = parts[2];
                                   wantedChanged = true;
                               }
                               else if (word == "title")
                               {
                                   const auto deck = rest.upToFirstOccurrenceOf (" ", false, false).getIntValue();
                                   if (deck >= 1 && deck <= 4)
                                   {
                                       titles[(size_t) deck - 1] = rest.fromFirstOccurrenceOf (" ", false, false);
                                       writeCacheFile (titles[(size_t) deck - 1], deck - 1);
                                       changed[(size_t) deck - 1] = true;
                                   }
                               }
                               else if (word == "unstored")
                               {
                                   const auto deck = rest.upToFirstOccurrenceOf (" ", false, false).getIntValue();
                                   if (deck >= 1 && deck <= 4)
                                   {
                                       titles[(size_t) deck - 1] = rest.fromFirstOccurrenceOf (" ", false, false);
                                       keepInMemoryOnly (titles[(size_t) deck - 1], deck - 1);
                                       changed[(size_t) deck - 1] = true;
                                   }
                               }
                               else if (word == "entry")
                               {
                                   const auto deck = rest.upToFirstOccurrenceOf (" ", false, false).getIntValue();
                                   setlist::insertInStartOrder (
                                       setList, { juce::Time::currentTimeMillis(), juce::jlimit (1, 4, deck),
                                                  rest.fromFirstOccurrenceOf (" ", false, false),
                                                  "Artist " + juce::String (juce::jlimit (1, 4, deck)),
                                                  "Album", 124.0 });
                               }
                               else if (word == "noise")
                                   noise = rest == "on";
                               else if (word == "stats")
                                   wantStats = true;
                               else if (word == "quit")
                                   break;
                           }
                           quit = true;
                       });

    overlay::OverlayService service;
    overlay::SnapshotBuilder builder;
    std::array<feed::DeckMotion, 4> motion;
    std::array<double, 4> position { 10.0, 50.0, 90.0, 130.0 };
    std::array<overlay::DeckView, 4> views;
    setlist::Entries shownList; // the tick's copy
    juce::String lastStatus = "none";

    const auto start = feed::monotonicMicros();
    int64_t nextDatagram = start, nextTick = start;
    int64_t ticks = 0, longestPublish = 0, late = 0;

    while (! quit)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (std::max<int64_t> (0, nextTick - feed::monotonicMicros())));
        const auto now = feed::monotonicMicros();
        if (now - nextTick > 14000)
            ++late;
        nextTick += 14000;

        {
            const std::lock_guard<std::mutex> guard (lock);
            if (wantedChanged)
            {
                service.configure (wanted);
                wantedChanged = false;
            }
            shownList = setList;
            for (size_t i = 0; i < 4; ++i)
            {
                if (changed[i])
                {
                    motion[i].trackChanged();
                    views[i].title = titles[i];
                    views[i].artist = "Artist " + juce::String ((int) i + 1);
                    views[i].album = "Album";
                    views[i].waveformIds = waveformIdsForTitle (titles[i].toStdString());
                    views[i].bpm = 120.0 + (double) i;
                    changed[i] = false;
                }
            }
        }

        while (nextDatagram <= now)
        {
            for (size_t i = 0; i < 4; ++i)
            {
                position[i] += 0.033;
                motion[i].update ({ position[i], position[i] / trackSeconds, trackSeconds, nextDatagram }, now);
            }
            nextDatagram += 33000;
        }
        if (noise)
        {
            static const juce::String big[2] = { juce::String::repeatedString ("a", 300000),
                                                 juce::String::repeatedString ("b", 300000) };
            views[3].title = big[ticks % 2];
        }
        for (size_t i = 0; i < 4; ++i)
        {
            views[i].motion = motion[i].snapshot();
            views[i].state = motion[i].stateAt (now);
            views[i].beat = (int) (position[i] * 2.0) % 4 + 1;
        }

        const auto before = feed::monotonicMicros();
        service.publish (builder.make (now, 1, views, shownList));
        longestPublish = std::max (longestPublish, feed::monotonicMicros() - before);
        ++ticks;

        const auto status = service.statusText();
        if (status != lastStatus)
        {
            std::cout << "status " << status << std::endl;
            lastStatus = status;
        }
        if (wantStats.exchange (false))
            std::cout << "stats " << ticks << " " << longestPublish << " " << late << " "
                      << service.webSocketClients() << std::endl;
    }

    input.join();
    return 0;
}
