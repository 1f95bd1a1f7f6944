/*
 * Drives the simulated feed from a single loop. Each pass advances the deck schedule, turns its
 * events into state and metadata datagrams, keeps per-deck send deadlines and paces out queued
 * waveform chunk transfers. It then sleeps on the socket until the earliest deadline or an
 * incoming datagram. Every outgoing datagram passes through one of two fault injectors, one for
 * state/metadata and one for chunks, and both hand what they release to sendToTarget. open must
 * succeed before run, and run sets the time origin that every deadline and beat-log entry counts
 * from.
 */
#include "Simulator.h"

#include "WaveformFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <time.h>

namespace
{
const char* multicastGroup = "239.0.0.1";

std::string quoted (const std::string& text)
{
    return "\"" + text + "\"";
}

// The raw monotonic clock, in microseconds, is unaffected by changes to the wall clock.
long long monotonicRawMicros()
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC_RAW, &ts);
    return (long long) ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// %+ always writes a sign, so callers that want a plain number drop the first character with
// substr(1). For example, 124.0 with 2 decimals gives "+124.00" and then "124.00".
std::string fixed (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%+.*f", decimals, value);
    return text;
}
} // namespace

// faultScope decides which injector gets the configured percentages. With chunks the
// state/metadata injector gets zeros, with datagrams the chunk injector does, and any other scope
// gives both the same rates. Each injector draws from its own seed-derived stream, so faults in
// one never shift the other's random sequence.
Simulator::Simulator (const SimulatorOptions& o)
    : options (o)
    , playlist (builtInPlaylist())
    , schedule (o, playlist)
    , datagramFaults (o.faultScope == FaultScope::chunks ? 0 : o.dropPercent,
                      o.faultScope == FaultScope::chunks ? 0 : o.duplicatePercent,
                      o.faultScope == FaultScope::chunks ? 0 : o.reorderPercent,
                      Random::derive (o.seed, "datagram faults"))
    , chunkFaults (o.faultScope == FaultScope::datagrams ? 0 : o.dropPercent,
                   o.faultScope == FaultScope::datagrams ? 0 : o.duplicatePercent,
                   o.faultScope == FaultScope::datagrams ? 0 : o.reorderPercent,
                   Random::derive (o.seed, "chunk faults"))
    , nextStateAt ((size_t) o.decks, 0.0)
    , nextMetaAt ((size_t) o.decks, 0.0)
{
    // Every datagram that leaves either injector ends here. Failures are counted, but a message is
    // printed only when the errno differs from the previous failure's.
    sendToTarget = [this] (const Bytes& datagram)
    {
        const int error = socket.send (datagram);
        if (error == 0)
            return;
        ++sendFailures;
        if (error != lastSendError) // say it once, not 120 times a second
        {
            lastSendError = error;
            std::cerr << "send failed: " << std::strerror (error) << std::endl;
        }
    };
}

bool Simulator::open (std::string& error)
{
    // The beat log is opened before any socket work, so a bad path fails early.
    if (! options.beatLogPath.empty())
    {
        beatLog.reset (std::fopen (options.beatLogPath.c_str(), "w"));
        if (beatLog == nullptr)
        {
            error = "cannot write " + options.beatLogPath + ": " + std::strerror (errno);
            return false;
        }
    }
    if (! socket.open (error))
        return false;
    // A reply port of 0 leaves the socket unbound, so no hello or request can reach it.
    if (options.replyPort != 0 && ! socket.bindAny (options.replyPort, error))
        return false;
    // In multicast mode datagrams go to the fixed group on the target port, and targetHost is not
    // used.
    if (options.multicast)
        return socket.configureMulticast (options.multicastInterface, error)
               && socket.setDestination (multicastGroup, options.targetPort, error);
    return socket.setDestination (options.targetHost, options.targetPort, error);
}

double Simulator::secondsSinceStart() const
{
    // This is only meaningful once run has set startMicros.
    return (double) (monotonicRawMicros() - startMicros) / 1e6;
}

void Simulator::recordBeatLog (const char* what, int deckIndex, double at, const std::string& rest)
{
    if (beatLog == nullptr)
        return;
    // Times are written as absolute raw-monotonic microseconds (start plus offset), and the deck
    // appears by number, not index. An event 1.5 s after a start of 1000000 µs is logged as
    // 2500000.
    std::fprintf (beatLog.get(), "%s %d %lld%s\n", what, schedule.deck (deckIndex).number,
                  startMicros + (long long) std::llround (at * 1e6), rest.c_str());
    // Flushing after each line keeps the file current while the run goes on.
    std::fflush (beatLog.get());
}

void Simulator::log (double now, const std::string& line) const
{
    if (options.quiet)
        return;
    char stamp[32];
    std::snprintf (stamp, sizeof (stamp), "[%8.3f] ", now);
    std::cout << stamp << line << std::endl; // line by line, so a log file is current
}

const Bytes& Simulator::waveformOf (int trackIndex)
{
    // Waveforms are generated lazily. std::map keeps references to stored values stable, so the
    // returned reference survives later insertions.
    auto found = waveforms.find (trackIndex);
    if (found == waveforms.end())
        found = waveforms
                    .emplace (trackIndex,
                              generateWaveformFile (playlist[(size_t) trackIndex], options.seed))
                    .first;
    return found->second;
}

void Simulator::sendThroughFaults (FaultInjector& faults, Bytes datagram, double now)
{
    // The injector may send the datagram now, later, twice or never, and sendToTarget is called
    // for whatever it releases.
    faults.submit (std::move (datagram), now, sendToTarget);
}

void Simulator::sendState (int deckIndex, double now)
{
    sendThroughFaults (datagramFaults, encodeDeckState (schedule.stateValues (deckIndex, now)),
                       now);
}

void Simulator::sendMeta (int deckIndex, double now)
{
    sendThroughFaults (datagramFaults, encodeTrackMeta (schedule.metaValues (deckIndex)), now);
    // Every metadata send, scheduled or triggered by a load or hello, pushes the next repeat a
    // full interval away.
    nextMetaAt[(size_t) deckIndex] = now + options.metaEverySeconds;
}

void Simulator::handleScheduleEvent (const DeckSchedule::Event& event, double now)
{
    const int i = event.deckIndex;
    const auto& deck = schedule.deck (i);
    const auto* track = schedule.trackOn (i);
    const std::string name = "deck " + std::to_string (deck.number);
    // A load writes a load line, and every event writes a play line carrying the deck's current
    // playing flag.
    if (event.change == DeckSchedule::Change::loaded)
        recordBeatLog ("load", i, now, "");
    recordBeatLog ("play", i, now, deck.playing ? " 1" : " 0");

    switch (event.change)
    {
        case DeckSchedule::Change::loaded:
        {
            const auto values = schedule.stateValues (i, now);
            log (now, name + " loads " + quoted (track->title) + " by "
                          + (track->artist.empty() ? std::string ("(no artist)")
                                                   : quoted (track->artist))
                          + ", " + fixed (values.bpm, 2).substr (1) + " BPM (pitch "
                          + fixed (deck.pitch, 1) + " %)" + ", waveform "
                          + payloadIdForTitle (track->title, options.idRule));
            // The new tempo first, so that whoever sees the new title already has its tempo.
            sendState (i, now);
            sendMeta (i, now);
            break;
        }
        case DeckSchedule::Change::started:
            log (now, name + " plays");
            sendState (i, now);
            break;
        case DeckSchedule::Change::paused:
            log (now, name + " pauses");
            sendState (i, now);
            break;
        case DeckSchedule::Change::ended:
            log (now, name + " reached the end of its track");
            break;
    }
    // This rearms the periodic state send at stateRate per second while playing and once a second
    // otherwise. For example, a stateRate of 20 gives a period of 0.05 s.
    const double period = deck.playing ? 1.0 / options.stateRate : 1.0;
    nextStateAt[(size_t) i] = now + period;
}

void Simulator::handleIncoming (const std::uint8_t* data, long size, const std::string& from,
                                double now)
{
    // A one-byte datagram holding 9 counts as a hello and triggers state and metadata for every
    // deck.
    if (size == 1 && data[0] == 9)
    {
        ++hellosReceived;
        log (now, "hello from " + from + ": sending every deck's state and metadata");
        for (int i = 0; i < schedule.deckCount(); ++i)
        {
            sendState (i, now);
            sendMeta (i, now);
        }
        return;
    }

    // A two-byte datagram starting with 3 is a waveform request, and its second byte is the
    // 1-based deck number.
    if (size == 2 && data[0] == 3)
    {
        ++requestsReceived;
        answerRequest ((int) data[1], from, now);
        return;
    }

    // Anything else is only logged. The first byte is shown only when the datagram has one, so an
    // empty datagram never reads data[0].
    log (now, "ignored a " + std::to_string (size) + "-byte datagram from " + from
                  + (size > 0 ? " (first byte " + std::to_string (data[0]) + ")" : std::string()));
}

void Simulator::answerRequest (int deckNumber, const std::string& from, double now)
{
    const std::string what = "request for deck " + std::to_string (deckNumber) + " from " + from;
    // Deck numbers on the wire are 1-based. Deck 0, numbers past the deck count and empty decks
    // are all ignored.
    if (deckNumber < 1 || deckNumber > schedule.deckCount()
        || schedule.trackOn (deckNumber - 1) == nullptr)
    {
        log (now, what + ": no such deck or nothing loaded, ignored");
        return;
    }

    const int trackIndex = schedule.deck (deckNumber - 1).trackIndex;
    const auto& track = playlist[(size_t) trackIndex];
    const auto id = payloadIdForTitle (track.title, options.idRule);

    // Transfers are keyed by waveform id, so a repeated request, or two decks with the same title,
    // share one queued transfer.
    for (const auto& t : transfers)
        if (t.id == id)
        {
            log (now, what + ": its waveform is already being sent");
            return;
        }

    const auto& file = waveformOf (trackIndex);
    Transfer transfer;
    transfer.id = id;
    transfer.deck = deckNumber;
    // chunkKind 3 chunks the raw file directly. Any other kind first wraps the file as a waveform
    // payload and then chunks that.
    transfer.chunks =
        options.chunkKind == 3
            ? encodeLargeChunks (id, file, options.chunkSize)
            : encodeWaveformChunks (id, encodeWaveformPayload (id, file), options.chunkSize);
    log (now, what + ": sending " + quoted (track.title) + " (" + std::to_string (file.size())
                  + " bytes) in " + std::to_string (transfer.chunks.size()) + " type-"
                  + std::to_string (options.chunkKind) + " chunks");

    // When the queue was idle, nextChunkAt may lie far in the past, and raising it to now stops
    // sendDueChunks treating the idle time as owed chunks. Behind a busy queue, the new transfer
    // simply waits its turn.
    if (transfers.empty())
        nextChunkAt = std::max (nextChunkAt, now);
    transfers.push_back (std::move (transfer));
}

void Simulator::sendDueChunks (double now)
{
    // One chunk is sent per interval across all transfers, strictly in queue order, so the front
    // transfer finishes before the next one starts.
    const double interval = 1.0 / options.chunkRate;
    while (! transfers.empty() && now >= nextChunkAt)
    {
        auto& t = transfers.front();
        // Each chunk is moved out, so this queue sends it at most once.
        sendThroughFaults (chunkFaults, std::move (t.chunks[t.next++]), now);
        if (t.next == t.chunks.size())
            transfers.pop_front();
        // Keep the pace even after a late wake-up: never more than a short burst at once.
        nextChunkAt = std::max (nextChunkAt + interval, now - 0.01);
    }
}

double Simulator::nextWakeTime (double now) const
{
    // Sleep is capped at 50 ms, so the stop flag and run time are still checked regularly.
    // Otherwise the earliest state, metadata, chunk or held-fault deadline decides the wake time.
    double wake = now + 0.05;
    for (double t : nextStateAt)
        wake = std::min (wake, t);
    for (double t : nextMetaAt)
        wake = std::min (wake, t);
    if (! transfers.empty())
        wake = std::min (wake, nextChunkAt);
    // A negative heldUntil means the injector currently holds nothing.
    for (const auto* f : { &datagramFaults, &chunkFaults })
        if (f->heldUntil() >= 0)
            wake = std::min (wake, f->heldUntil());
    return wake;
}

void Simulator::run (const std::atomic<bool>& stopRequested)
{
    // This is the time origin for every deadline. The per-deck deadlines start at 0, so each
    // loaded deck's state is due on the first pass.
    startMicros = monotonicRawMicros();

    if (options.replyPort != 0)
        log (0, "answering hello and waveform requests on UDP port "
                    + std::to_string (options.replyPort));
    log (0, "sending to " + (options.multicast ? std::string (multicastGroup) : options.targetHost)
                + ":" + std::to_string (options.targetPort) + ", " + std::to_string (options.decks)
                + " decks");

    std::uint8_t buffer[2048];
    double now = 0;

    while (! stopRequested.load())
    {
        now = secondsSinceStart();
        // A durationSeconds of 0 or less means the loop runs until stopped.
        if (options.durationSeconds > 0 && now >= options.durationSeconds)
            break;

        const bool firstPass = ! scheduleStarted;
        scheduleStarted = true;
        // beatsPassed is only filled when a beat log is open; otherwise advanceTo receives null.
        beatsPassed.clear();
        for (const auto& event : schedule.advanceTo (now, beatLog ? &beatsPassed : nullptr))
            handleScheduleEvent (event, now);
        for (const auto& b : beatsPassed)
            recordBeatLog ("beat", b.deckIndex, b.time,
                           " " + std::to_string (b.beat) + " " + fixed (b.bpm, 6).substr (1));
        // This overwrites the deadlines that the first load events just set. With 4 decks and
        // metaEverySeconds 8, the first repeats fall at now+2, +4, +6 and +8 s.
        if (firstPass) // spread the metadata repeats of the first loads over one interval
            for (int i = 0; i < schedule.deckCount(); ++i)
                nextMetaAt[(size_t) i] =
                    now + options.metaEverySeconds * (i + 1) / schedule.deckCount();

        for (int i = 0; i < schedule.deckCount(); ++i)
        {
            auto& due = nextStateAt[(size_t) i];
            // Empty decks send nothing, and a later load rearms their deadline in
            // handleScheduleEvent.
            if (now >= due && schedule.trackOn (i) != nullptr)
            {
                sendState (i, now);
                // For example, with period 0.05, due 10.00 and now 10.30, due becomes max(10.05,
                // 10.25) = 10.25. The backlog is therefore capped near one period instead of 300
                // ms worth of sends.
                const double period = schedule.deck (i).playing ? 1.0 / options.stateRate : 1.0;
                due = std::max (due + period, now - period); // no catch-up burst after a stall
            }
            if (now >= nextMetaAt[(size_t) i] && schedule.trackOn (i) != nullptr)
                sendMeta (i, now);
        }

        sendDueChunks (now);
        // Datagrams held by the injectors are released after this pass's new sends.
        datagramFaults.flushDue (now, sendToTarget);
        chunkFaults.flushDue (now, sendToTarget);

        // The wait is measured against a fresh clock reading, so time spent in this pass shortens
        // it. ceil and the clamp keep it between 0 and 50 ms.
        const double wait = nextWakeTime (now) - secondsSinceStart();
        const int waitMs = std::clamp ((int) std::ceil (wait * 1000.0), 0, 50);
        if (socket.waitReadable (waitMs))
        {
            std::string from;
            long size;
            // Every waiting datagram is drained, and each is stamped with its own arrival time
            // rather than the pass's now.
            while ((size = socket.receive (buffer, sizeof (buffer), from)) >= 0)
                handleIncoming (buffer, size, from, secondsSinceStart());
        }
    }

    // The summary uses the last loop time, so its stamp matches the final pass.
    printSummary (now);
}

void Simulator::printSummary (double now) const
{
    // Drops, duplicates and reorders are summed over both injectors, while sends are reported per
    // injector.
    const auto& d = datagramFaults.counts();
    const auto& c = chunkFaults.counts();
    log (now, "stopped: sent " + std::to_string (d.sent) + " state/metadata datagrams and "
                  + std::to_string (c.sent) + " chunks; dropped "
                  + std::to_string (d.dropped + c.dropped) + ", duplicated "
                  + std::to_string (d.duplicated + c.duplicated) + ", reordered "
                  + std::to_string (d.reordered + c.reordered) + "; received "
                  + std::to_string (hellosReceived) + " hello, " + std::to_string (requestsReceived)
                  + " requests; " + std::to_string (sendFailures) + " failed sends");
}
