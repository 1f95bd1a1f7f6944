// feed_simulator: a stand-in for the DJ system that feeds Zorvane Viewer Lite. See --help.

#include "Options.h"
#include "Playlist.h"
#include "Simulator.h"
#include "WaveformFile.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace
{
// Set only by requestStop, and main hands it to Simulator::run; it is atomic because the store
// happens inside a signal handler while the main thread reads it.
std::atomic<bool> stopRequested { false };

// Serves both SIGINT and SIGTERM and only stores the flag, leaving the shutdown itself to the code
// that watches it.
void requestStop (int)
{
    stopRequested.store (true);
}

/** Writes every playlist track's waveform file as FOLDER/<identifier>, exactly the bytes a cache
    file receives, and FOLDER/playlist.tsv describing them. */
int dumpWaveforms (const SimulatorOptions& options)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The error_code overload reports failure instead of throwing, and a folder that already
    // exists is not an error.
    fs::create_directories (options.dumpFolder, error);
    if (error)
    {
        std::cerr << "cannot create " << options.dumpFolder << ": " << error.message() << std::endl;
        return 1;
    }

    const fs::path folder (options.dumpFolder);
    // Truncated on open, so an earlier dump's listing is replaced; failed writes to it are
    // detected only once, after the final flush.
    std::ofstream index (folder / "playlist.tsv", std::ios::binary | std::ios::trunc);
    index << "index\tid\tfirstDeck\tbpm\tlengthSeconds\ttitle\tartist\talbum\n";

    const auto& playlist = builtInPlaylist();
    for (size_t i = 0; i < playlist.size(); ++i)
    {
        const auto& track = playlist[i];
        // Named by the same --id-rule that names payloads in the feed.
        const auto id = payloadIdForTitle (track.title, options.idRule);
        // Depends on --seed as well as on the track.
        const auto bytes = generateWaveformFile (track, options.seed);

        std::ofstream file (folder / id, std::ios::binary | std::ios::trunc);
        file.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
        if (! file)
        {
            std::cerr << "cannot write " << (folder / id).string() << std::endl;
            return 1;
        }

        // Tracks 0 to decks-1 start on decks 1 to decks. For example, with --decks 2, track 1 gets
        // "2" and track 2 gets an empty column.
        const auto firstDeck = i < (size_t) options.decks ? std::to_string (i + 1) : std::string();
        index << i << '\t' << id << '\t' << firstDeck << '\t' << track.bpm << '\t'
              << track.lengthSeconds << '\t' << track.title << '\t' << track.artist << '\t'
              << track.album << '\n';
        if (! options.quiet)
            std::cout << id << "  " << bytes.size() << " bytes  " << track.title << std::endl;
    }

    index.flush();
    if (! index)
    {
        std::cerr << "cannot write " << (folder / "playlist.tsv").string() << std::endl;
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    SimulatorOptions options;
    bool wantsHelp = false;
    std::string error;

    // Exit codes: 2 for a bad command line, 1 for a failure at run time, 0 otherwise.
    if (! parseOptions (argc, argv, options, wantsHelp, error))
    {
        std::cerr << "feed_simulator: " << error << std::endl;
        return 2;
    }
    if (wantsHelp)
    {
        std::cout << helpText ("feed_simulator");
        return 0;
    }
    // --dump writes the files and exits without constructing or opening the Simulator.
    if (! options.dumpFolder.empty())
        return dumpWaveforms (options);

    Simulator simulator (options);
    if (! simulator.open (error))
    {
        std::cerr << "feed_simulator: " << error << std::endl;
        return 1;
    }

    // The handlers are installed only after open succeeds, so an interrupt during setup still has
    // the default effect.
    std::signal (SIGINT, requestStop);
    std::signal (SIGTERM, requestStop);
    simulator.run (stopRequested);
    return 0;
}
