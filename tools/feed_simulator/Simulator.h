#pragma once

#include "DeckSchedule.h"
#include "FaultInjector.h"
#include "Options.h"
#include "UdpSocket.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>

/** The sender: runs the deck schedule, streams deck state and metadata to the target, and
    answers hello and waveform requests arriving on the reply port. Single-threaded: one loop
    waits on the socket until the next datagram is due. */
class Simulator
{
public:
    explicit Simulator (const SimulatorOptions& options);

    /** Opens and binds the socket. On failure `error` says why. */
    bool open (std::string& error);

    /** Runs until `stopRequested` becomes true or the run time is over. */
    void run (const std::atomic<bool>& stopRequested);

private:
    struct Transfer
    {
        std::string id;
        int deck = 0;
        std::vector<Bytes> chunks;
        size_t next = 0;
    };

    double secondsSinceStart() const;
    void recordBeatLog (const char* what, int deckIndex, double at, const std::string& rest);
    void log (double now, const std::string& line) const;

    void handleScheduleEvent (const DeckSchedule::Event& event, double now);
    void sendState (int deckIndex, double now);
    void sendMeta (int deckIndex, double now);
    void sendThroughFaults (FaultInjector& faults, Bytes datagram, double now);
    void handleIncoming (const std::uint8_t* data, long size, const std::string& from, double now);
    void answerRequest (int deckNumber, const std::string& from, double now);
    void sendDueChunks (double now);
    double nextWakeTime (double now) const;
    void printSummary (double now) const;

    const Bytes& waveformOf (int trackIndex);

    SimulatorOptions options;
    const std::vector<Track>& playlist;
    DeckSchedule schedule;
    UdpSocket socket;
    FaultInjector datagramFaults, chunkFaults;
    FaultInjector::Send sendToTarget;

    std::map<int, Bytes> waveforms; // by playlist index, generated on first use
    std::deque<Transfer> transfers;
    std::vector<double> nextStateAt, nextMetaAt;
    double nextChunkAt = 0;
    bool scheduleStarted = false;
    std::vector<DeckSchedule::BeatCrossing> beatsPassed;

    long requestsReceived = 0, hellosReceived = 0, sendFailures = 0;
    int lastSendError = 0;
    // Seconds count from here on CLOCK_MONOTONIC_RAW (the clock Link uses), so the beat log and
    // a Link peer's records compare directly.
    long long startMicros = 0;
    std::unique_ptr<FILE, int (*) (FILE*)> beatLog { nullptr, &std::fclose };
};
