#pragma once

#include <cstdint>
#include <memory>
#include <optional>

/** Our peer in an Ableton Link session: the only place that talks to the Link library.

    Nothing of Link exists until the first `setEnabled (true)`: no thread, no socket. Leaving the
    session (`setEnabled (false)`) keeps the peer object but stops its networking, which Link does
    asynchronously, so neither call waits.

    Threads: every member is called on the message thread. Link's own threads handle discovery
    and measurement; `numPeers` is safe from any thread. Times are microseconds on Link's clock,
    CLOCK_MONOTONIC_RAW on Linux, the performance counter on Windows: the clock of the feed's
    arrival stamps. */
class LinkSession
{
public:
    static constexpr double quantum = 4.0; // beats per bar; phase 0 is the first beat of a bar

    LinkSession();
    ~LinkSession();

    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const;

    /** Whether start and stop travel through the session (Link's start/stop sync). */
    void setStartStopSync (bool shouldSync);

    int numPeers() const;

    /** The session as this peer sees it at `atMicros`. Meaningful only while enabled. */
    struct Timeline
    {
        double tempo = 120.0;
        double beat = 0.0;  // beat at the time asked for
        double phase = 0.0; // beat within the bar, 0 <= phase < quantum
        bool playing = false;
    };
    Timeline capture (int64_t atMicros) const;

    /** What to change in the session at `atMicros`; empty fields stay as they are.
        `forcedBeat` maps that beat to the time for every peer (Link's forceBeatAtTime), so the
        others follow us instead of us following them. */
    struct Change
    {
        std::optional<double> tempo;
        std::optional<double> forcedBeat;
        std::optional<bool> playing;

        bool empty() const { return ! tempo && ! forcedBeat && ! playing; }
    };
    void commit (const Change& change, int64_t atMicros);

    /** Link's clock now, in microseconds. */
    static int64_t nowMicros();

private:
    struct Peer;
    std::unique_ptr<Peer> peer;
    bool startStopSync = false;
};
