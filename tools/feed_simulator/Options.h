#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** How payload identifiers are computed from a title with non-ASCII characters. ASCII titles
    give the same identifier either way. */
enum class IdRule
{
    fullText,  // MD5 of the whole UTF-8 text (the default)
    codePoints // MD5 of as many leading bytes as the title has code points
};

/** Which outgoing datagrams fault injection applies to. */
enum class FaultScope
{
    all,
    chunks,   // waveform chunks only (types 3 and 5)
    datagrams // deck state and metadata only (types 1 and 2)
};

/** A pause of one deck at fixed times, for tests that need to know when a deck plays. */
struct ScriptedPause
{
    int deck = 0;       // 1-4
    double from = 0.0;  // seconds since the start
    double until = 0.0; // play resumes here
};

/** A DJ riding one deck's pitch fader, from a fixed time on, over and over: up to +percent over
    4 s, held for 2 s, a jump to -percent, held for 2 s, back to the deck's own pitch over 4 s. */
struct PitchRide
{
    int deck = 0;         // 1-4
    double from = 0.0;    // seconds since the start
    double percent = 8.0; // how far the pitch goes either way

    static constexpr double cycleSeconds = 12.0;

    /** Pitch added to the deck's own at `now` (seconds since the start). */
    double offsetAt (double now) const;
};

struct SimulatorOptions
{
    std::string targetHost { "127.0.0.1" };
    std::uint16_t targetPort = 3650;
    bool multicast = false; // send to 239.0.0.1:targetPort instead of the host
    std::string multicastInterface { "127.0.0.1" }; // local address multicast leaves through
    std::uint16_t replyPort = 7000;                 // 0 = do not listen for hello and requests
    double stateRate = 30.0;                        // type-1 datagrams per second per playing deck
    int decks = 4;
    int chunkKind = 5;        // 5 = MessagePack waveform chunks, 3 = raw large chunks
    int chunkSize = 8000;     // data bytes per chunk
    double chunkRate = 500.0; // chunks sent per second at most
    double dropPercent = 0.0;
    double duplicatePercent = 0.0;
    double reorderPercent = 0.0;
    FaultScope faultScope = FaultScope::all;
    std::uint64_t seed = 1;
    double durationSeconds = 0.0; // 0 = until interrupted
    double loadEveryMin = 30.0;   // seconds between loads on one deck; 0 = never reload
    double loadEveryMax = 60.0;
    double metaEverySeconds = 5.0;  // repeat of each deck's metadata
    double pitchRangePercent = 2.0; // pitch of a load drawn from +-this
    IdRule idRule = IdRule::fullText;
    std::string dumpFolder;            // non-empty: write the waveform files and exit
    std::string beatLogPath;           // non-empty: record every deck's true beat times there
    std::vector<ScriptedPause> pauses; // non-empty: these pauses only, no random ones
    std::vector<PitchRide> pitchRides;
    bool quiet = false;
};

/** Largest data size of one chunk that keeps the datagram within the receiver's 8192 bytes. */
int maxChunkSize (int chunkKind);

/** Fills `options` from the command line. Returns false with `error` set when an argument is
    unknown or out of range; `wantsHelp` is set for --help. */
bool parseOptions (int argc, char** argv, SimulatorOptions& options, bool& wantsHelp,
                   std::string& error);

std::string helpText (const char* programName);
