/*
 * Turns the command line into SimulatorOptions and holds the pitch-ride curve, the chunk size
 * limits and the help text. parseOptions reads argv once, accepting "--name value" and
 * "--name=value", and checks each value with small parsers built on parseNumber. Scalar options
 * overwrite earlier ones, while --pause and --pitch-ride append. The chunk size is checked against
 * maxChunkSize only after every argument has been read.
 */
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace
{
// Accepts only text that strtod consumes completely, with a value in [low, high]. Empty text,
// trailing characters, overflow (errno set) and NaN (which fails both comparisons) are rejected,
// and result is left unchanged on failure.
bool parseNumber (const std::string& text, double low, double high, double& result)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod (text.c_str(), &end);
    if (errno != 0 || end == nullptr || *end != '\0' || ! (value >= low && value <= high))
        return false;
    result = value;
    return true;
}

bool parseInteger (const std::string& text, double low, double high, long long& result)
{
    double value = 0;
    // The round trip through long long rejects fractions: "3.0" and "1e3" pass as 3 and 1000,
    // while "3.5" fails. The bounds are checked as doubles first, so the cast stays in range.
    if (! parseNumber (text, low, high, value) || value != (double) (long long) value)
        return false;
    result = (long long) value;
    return true;
}

bool parsePort (const std::string& text, bool allowZero, std::uint16_t& port)
{
    long long value = 0;
    // Port 0 is allowed only where the caller permits it; the reply port uses it to mean no
    // replies.
    if (! parseInteger (text, allowZero ? 0 : 1, 65535, value))
        return false;
    port = (std::uint16_t) value;
    return true;
}

/** "HOST", "HOST:PORT" or ":PORT". */
bool parseTarget (const std::string& text, SimulatorOptions& o)
{
    // Splits at the last colon, so "host:7000" sets both parts, ":7000" keeps the current host,
    // and "host:" fails on the empty port. Text without a colon sets only the host and keeps the
    // current port.
    const auto colon = text.rfind (':');
    if (colon == std::string::npos)
    {
        o.targetHost = text;
        return ! text.empty();
    }
    if (colon > 0)
        o.targetHost = text.substr (0, colon);
    return parsePort (text.substr (colon + 1), false, o.targetPort);
}

/** "SECONDS" or "MIN-MAX"; 0 switches reloading off. */
bool parseLoadEvery (const std::string& text, SimulatorOptions& o)
{
    // A single value sets both ends (0 switches reloading off). A range such as "30-60" needs both
    // ends to be at least 1, with MAX not below MIN.
    const auto dash = text.find ('-');
    double low = 0, high = 0;
    if (dash == std::string::npos)
    {
        if (! parseNumber (text, 0, 1e6, low))
            return false;
        high = low;
    }
    else if (! parseNumber (text.substr (0, dash), 1, 1e6, low)
             || ! parseNumber (text.substr (dash + 1), low, 1e6, high))
    {
        return false;
    }
    // Rejects single values between 0 and 1, such as "0.5"; the ends of a range are already at
    // least 1.
    if (low > 0 && low < 1)
        return false;
    o.loadEveryMin = low;
    o.loadEveryMax = high;
    return true;
}
/** "DECK:FROM-UNTIL", seconds since the start. */
bool parsePause (const std::string& text, SimulatorOptions& o)
{
    const auto colon = text.find (':');
    // The dash is searched for from the colon on. For example, "2:10-20" gives deck 2, from 10,
    // until 20. UNTIL may not be below FROM because pause.from is the lower bound of the last
    // parse.
    const auto dash = text.find ('-', colon == std::string::npos ? 0 : colon);
    long long deck = 0;
    ScriptedPause pause;
    if (colon == std::string::npos || dash == std::string::npos
        || ! parseInteger (text.substr (0, colon), 1, 4, deck)
        || ! parseNumber (text.substr (colon + 1, dash - colon - 1), 0, 1e6, pause.from)
        || ! parseNumber (text.substr (dash + 1), pause.from, 1e6, pause.until))
        return false;
    pause.deck = (int) deck;
    o.pauses.push_back (pause);
    return true;
}

/** "DECK:FROM" or "DECK:FROM:PERCENT". */
bool parsePitchRide (const std::string& text, SimulatorOptions& o)
{
    // "3:120" keeps the default of 8 percent, and "3:120:4" sets 4; PERCENT must lie in 0-50.
    const auto colon = text.find (':');
    if (colon == std::string::npos)
        return false;
    const auto second = text.find (':', colon + 1);
    long long deck = 0;
    PitchRide ride;
    if (! parseInteger (text.substr (0, colon), 1, 4, deck)
        || ! parseNumber (text.substr (colon + 1, second == std::string::npos ? std::string::npos
                                                                              : second - colon - 1),
                          0, 1e6, ride.from)
        || (second != std::string::npos
            && ! parseNumber (text.substr (second + 1), 0, 50, ride.percent)))
        return false;
    ride.deck = (int) deck;
    o.pitchRides.push_back (ride);
    return true;
}
} // namespace

// Works through a 12 s cycle starting at `from`. Over [0,4) the offset ramps from 0 to +percent,
// over [4,6) it holds +percent, over [6,8) it holds -percent, and over [8,12) it ramps from
// -percent back to 0.
double PitchRide::offsetAt (double now) const
{
    if (now < from)
        return 0.0;
    // With percent 8 and now = from + 15, t = 3 and the offset is 6; at t = 10 the final branch
    // gives -8 * 2 / 4 = -4.
    const double t = std::fmod (now - from, cycleSeconds);
    if (t < 4.0)
        return percent * t / 4.0;
    if (t < 6.0)
        return percent;
    if (t < 8.0)
        return -percent;
    // Gives -percent at t = 8 and 0 at t = 12, so the curve is continuous into the next cycle.
    return -percent * (12.0 - t) / 4.0;
}

// Gives 8147 for type 3 and 8102 for type 5, so the default chunk size of 8000 fits either kind.
int maxChunkSize (int chunkKind)
{
    // Type 3: 45 header bytes. Type 5: the map with its keys, a 32-byte hash, 64-bit total and
    // 32-bit order and the bin 16 header of the data take at most 90 bytes.
    return chunkKind == 3 ? 8192 - 45 : 8192 - 90;
}

// Fields are written as each argument is read, so `o` may be partly updated when this returns
// false.
bool parseOptions (int argc, char** argv, SimulatorOptions& o, bool& wantsHelp, std::string& error)
{
    // --help returns true at once, so later arguments and the chunk size check are never examined.
    wantsHelp = false;

    for (int i = 1; i < argc; ++i)
    {
        std::string name = argv[i];
        std::string value;
        bool hasValue = false;

        // The "=" form is recognised only for arguments starting with "--", so "-q=1" is reported
        // as unknown. "--rate=" yields an empty value, which parseNumber rejects.
        if (const auto eq = name.find ('='); name.rfind ("--", 0) == 0 && eq != std::string::npos)
        {
            value = name.substr (eq + 1);
            name = name.substr (0, eq);
            hasValue = true;
        }

        // Without an "=" value, it consumes the next argument whatever it looks like, so "--target
        // --quiet" takes "--quiet" as the host.
        auto takeValue = [&]() -> bool
        {
            if (hasValue)
                return true;
            if (i + 1 >= argc)
            {
                error = name + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };

        // Sets the message and returns false, so a branch can return its result directly.
        auto fail = [&] (const char* what)
        {
            error = "invalid value '" + value + "' for " + name + ": " + what;
            return false;
        };

        double number = 0;
        long long integer = 0;

        if (name == "-h" || name == "--help")
        {
            wantsHelp = true;
            return true;
        }
        else if (name == "--quiet" || name == "-q")
            o.quiet = true;
        else if (name == "--multicast")
            o.multicast = true;
        else if (name == "--target")
        {
            // When takeValue fails it has already set error, so error is still empty only when the
            // value itself was rejected, and only then does fail build the message.
            if (! takeValue() || ! parseTarget (value, o))
                return error.empty() ? fail ("expected HOST[:PORT]") : false;
        }
        else if (name == "--multicast-if")
        {
            if (! takeValue())
                return false;
            o.multicastInterface = value;
        }
        else if (name == "--reply-port")
        {
            if (! takeValue() || ! parsePort (value, true, o.replyPort))
                return error.empty() ? fail ("expected 0-65535") : false;
        }
        else if (name == "--rate")
        {
            if (! takeValue() || ! parseNumber (value, 0.1, 1000, o.stateRate))
                return error.empty() ? fail ("expected 0.1-1000 per second") : false;
        }
        else if (name == "--decks")
        {
            if (! takeValue() || ! parseInteger (value, 1, 4, integer))
                return error.empty() ? fail ("expected 1-4") : false;
            o.decks = (int) integer;
        }
        else if (name == "--chunks")
        {
            // Only 3 and 5 are accepted; 4 lies inside the parsed range but is refused.
            if (! takeValue() || ! parseInteger (value, 3, 5, integer) || integer == 4)
                return error.empty() ? fail ("expected 3 or 5") : false;
            o.chunkKind = (int) integer;
        }
        else if (name == "--chunk-size")
        {
            // The bound of 1e9 keeps the cast to int in range. The real limit depends on --chunks,
            // which may come later, so it is checked after the loop.
            if (! takeValue() || ! parseInteger (value, 1, 1e9, integer))
                return error.empty() ? fail ("expected a byte count") : false;
            o.chunkSize = (int) integer;
        }
        else if (name == "--chunk-rate")
        {
            if (! takeValue() || ! parseNumber (value, 1, 100000, o.chunkRate))
                return error.empty() ? fail ("expected 1-100000 per second") : false;
        }
        else if (name == "--drop" || name == "--duplicate" || name == "--reorder")
        {
            if (! takeValue() || ! parseNumber (value, 0, 100, number))
                return error.empty() ? fail ("expected a percentage 0-100") : false;
            (name == "--drop"        ? o.dropPercent
             : name == "--duplicate" ? o.duplicatePercent
                                     : o.reorderPercent) = number;
        }
        else if (name == "--faults-on")
        {
            if (! takeValue())
                return false;
            if (value == "all")
                o.faultScope = FaultScope::all;
            else if (value == "chunks")
                o.faultScope = FaultScope::chunks;
            else if (value == "datagrams")
                o.faultScope = FaultScope::datagrams;
            else
                return fail ("expected all, chunks or datagrams");
        }
        else if (name == "--seed")
        {
            // The upper bound is 2^53 - 1, the largest integer up to which every integer is exact
            // in a double, and the value passes through strtod as a double.
            if (! takeValue() || ! parseInteger (value, 0, 9007199254740991.0, integer))
                return error.empty() ? fail ("expected a non-negative integer") : false;
            o.seed = (std::uint64_t) integer;
        }
        else if (name == "--duration")
        {
            if (! takeValue() || ! parseNumber (value, 0, 1e7, o.durationSeconds))
                return error.empty() ? fail ("expected seconds") : false;
        }
        else if (name == "--load-every")
        {
            if (! takeValue() || ! parseLoadEvery (value, o))
                return error.empty() ? fail ("expected SECONDS, MIN-MAX or 0") : false;
        }
        else if (name == "--meta-every")
        {
            if (! takeValue() || ! parseNumber (value, 0.1, 1e6, o.metaEverySeconds))
                return error.empty() ? fail ("expected seconds") : false;
        }
        else if (name == "--pitch-range")
        {
            if (! takeValue() || ! parseNumber (value, 0, 50, o.pitchRangePercent))
                return error.empty() ? fail ("expected 0-50 percent") : false;
        }
        else if (name == "--id-rule")
        {
            if (! takeValue())
                return false;
            if (value == "full")
                o.idRule = IdRule::fullText;
            else if (value == "codepoints")
                o.idRule = IdRule::codePoints;
            else
                return fail ("expected full or codepoints");
        }
        else if (name == "--dump")
        {
            // An empty folder is refused so that an empty dumpFolder keeps meaning no dump.
            if (! takeValue() || value.empty())
                return error.empty() ? fail ("expected a folder") : false;
            o.dumpFolder = value;
        }
        else if (name == "--beat-log")
        {
            if (! takeValue() || value.empty())
                return error.empty() ? fail ("expected a file") : false;
            o.beatLogPath = value;
        }
        else if (name == "--pause")
        {
            if (! takeValue() || ! parsePause (value, o))
                return error.empty() ? fail ("expected DECK:FROM-UNTIL") : false;
        }
        else if (name == "--pitch-ride")
        {
            if (! takeValue() || ! parsePitchRide (value, o))
                return error.empty() ? fail ("expected DECK:FROM[:PERCENT]") : false;
        }
        else
        {
            // Also catches stray positional arguments, since every accepted value is consumed by
            // takeValue.
            error = "unknown option '" + name + "' (see --help)";
            return false;
        }
    }

    // Checked after the loop so --chunks and --chunk-size work in any order; for example,
    // "--chunks 3 --chunk-size 8150" fails with "at most 8147".
    if (o.chunkSize > maxChunkSize (o.chunkKind))
    {
        error = "--chunk-size " + std::to_string (o.chunkSize) + " does not fit a type-"
                + std::to_string (o.chunkKind) + " datagram (at most "
                + std::to_string (maxChunkSize (o.chunkKind)) + ")";
        return false;
    }
    return true;
}

// The defaults in this text are written out by hand rather than read from SimulatorOptions, so
// changing a default means changing both.
std::string helpText (const char* programName)
{
    std::ostringstream s;
    s << "Usage: " << programName << " [options]\n"
      << "\n"
      << "Plays the DJ system's side of the deck feed: four decks load, play, pause and change\n"
      << "tracks from a built-in playlist; deck state (type 1) and track metadata (type 2) go to\n"
      << "the target; hello (9) and waveform requests (3, deck) are answered on the reply port\n"
      << "with the deck's waveform in chunks.\n"
      << "\n"
      << "Feed:\n"
      << "  --target HOST[:PORT]   where datagrams go (default 127.0.0.1:3650)\n"
      << "  --multicast            send to the group 239.0.0.1 at the target port instead\n"
      << "  --multicast-if ADDR    local address multicast leaves through (default 127.0.0.1:\n"
      << "                         this machine only; a LAN address reaches other machines)\n"
      << "  --rate N               deck state datagrams per second per playing deck (default 30)\n"
      << "  --decks N              number of decks, 1-4 (default 4)\n"
      << "  --meta-every S         repeat each deck's metadata every S seconds (default 5)\n"
      << "\n"
      << "Waveform replies:\n"
      << "  --reply-port N         UDP port for hello and requests (default 7000; 0 = no replies)\n"
      << "  --chunks 5|3           chunk kind: 5 = MessagePack chunks (default), 3 = raw chunks\n"
      << "  --chunk-size N         data bytes per chunk (default 8000)\n"
      << "  --chunk-rate N         chunks per second at most (default 500)\n"
      << "  --id-rule full|codepoints\n"
      << "                         name a payload by the MD5 of the title's whole UTF-8 text\n"
      << "                         (default) or of as many leading bytes as it has characters\n"
      << "\n"
      << "Schedule:\n"
      << "  --load-every S|MIN-MAX seconds between track loads on a deck (default 30-60);\n"
      << "                         0 keeps the first tracks (a deck stops at its track's end)\n"
      << "  --pitch-range P        pitch of each load drawn from +-P percent (default 2)\n"
      << "  --seed N               seed of waveforms, schedule and faults (default 1)\n"
      << "  --duration S           stop after S seconds (default 0 = until Ctrl+C)\n"
      << "  --pause DECK:FROM-UNTIL\n"
      << "                         pause the deck from FROM until UNTIL seconds (repeatable);\n"
      << "                         given once, it replaces the random pauses of every deck\n"
      << "  --pitch-ride DECK:FROM[:P]\n"
      << "                         from FROM seconds on, ride the deck's pitch fader over and\n"
      << "                         over: up to +P % (default 8) over 4 s, held 2 s, a jump to\n"
      << "                         -P %, held 2 s, back over 4 s (repeatable)\n"
      << "\n"
      << "Fault injection (percent of the datagrams concerned):\n"
      << "  --drop P               drop P %\n"
      << "  --duplicate P          send P % twice\n"
      << "  --reorder P            hold P % back behind the next datagram\n"
      << "  --faults-on all|chunks|datagrams\n"
      << "                         which datagrams suffer (default all)\n"
      << "\n"
      << "Other:\n"
      << "  --dump FOLDER          write the waveform file of every playlist track as\n"
      << "                         FOLDER/<identifier> plus FOLDER/playlist.tsv, then exit\n"
      << "  --beat-log FILE        record the true beat times of every deck, one line each:\n"
      << "                         beat DECK MICROS BEAT BPM, plus play DECK MICROS 0|1 and\n"
      << "                         load DECK MICROS; times on CLOCK_MONOTONIC_RAW\n"
      << "  --quiet                print nothing but errors\n"
      << "  --help                 this text\n";
    return s.str();
}
