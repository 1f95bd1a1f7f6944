#pragma once

#include "feed/ChunkReassembly.h"
#include "feed/DeckRecords.h"
#include "feed/FeedProtocol.h"
#include "feed/FeedTiming.h"
#include "feed/ListenPlan.h"
#include "feed/WaveformCacheWorker.h"
#include "main/Settings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** The background thread that owns the deck-feed socket.

    It receives the feed's datagrams, writes deck-state and metadata messages into the shared
    records (it is their only writer), reassembles chunked waveforms, and sends the two replies
    to port 7000: a hello when it opens a socket (at most every 5 s) and a waveform request for
    each titled deck whose waveform is not cached (per deck, passes spaced 1 s, doubling while
    that deck's requests go out, up to 30 s; a new title starts again at 1 s).

    It never touches the disk: completed payloads, the question whether a deck's waveform is
    cached and the sweep of stale temporaries go to its WaveformCacheWorker, so a slow or
    stalled disk (or a FIFO in the cache folder) never holds up the datagrams.

    Threads: the owner (message thread) constructs it, changes `settings` and assigns
    `onWaveformCached` only while the thread is stopped, and starts/stops it with
    startThread / signalThreadShouldExit + waitForThreadToExit. Everything else runs on the
    receiver thread. Reassembly and reply timing persist across runs, so re-applying the
    settings in the middle of a transfer loses nothing. */
class SocketThread : public juce::Thread
{
public:
    /** The millisecond clock; replaceable so tests can drive the timing. */
    using Clock = std::function<juce::uint32()>;

    SocketThread (DeckRecordsPtr decksIn, MetaRecordsPtr metasIn, const Settings& settingsIn);

    /** Asks the thread to exit and waits until it has (it notices within one 50 ms wait);
        it is never killed, so the socket and the records are always left in order. */
    ~SocketThread() override;

    void run() override;

    /** Called on the cache worker's thread after each cache file is written. */
    std::function<void()> onWaveformCached;

    /** Changed by the owner only while the thread is stopped. */
    Settings settings;

    /** Replaces the clock; call while the thread is stopped. */
    void setClock (Clock newClock) { clock = std::move (newClock); }

    /** Sends one reply datagram (hello or waveform request) from the feed socket. */
    using ReplySender =
        std::function<void (juce::DatagramSocket& socket, const juce::String& address, int port,
                            const juce::uint8* bytes, int size)>;

    /** Replaces the way replies leave, so tests can count them without anything leaving the
        machine; call while the thread is stopped. */
    void setReplySender (ReplySender newSender) { replySender = std::move (newSender); }

    /** Datagrams received and handled since construction (any thread may read it). */
    std::atomic<juce::uint64> datagramsHandled { 0 };

    /** Datagrams whose handling threw (out of memory); each is dropped and the loop goes on with
        the next one (any thread may read it). */
    std::atomic<juce::uint64> datagramsFailed { 0 };

    /** Times the thread's loop ended on an exception (caught at its top level, written to the
        log); the update tick then starts it again (any thread). */
    std::atomic<juce::uint64> threadFailures { 0 };

    /** Times a feed socket could not be created or bound, since construction (any thread). */
    std::atomic<juce::uint32> bindFailures { 0 };

    /** True while a bound feed socket is open; false before, while binding fails and after the
        thread stopped (any thread). */
    std::atomic<bool> listening { false };

    /** Why the last socket could not be created or bound ("in use by another program"); empty
        before any failure. Any thread: the text is guarded by its own lock, held only to copy
        it. */
    juce::String lastBindError() const;

    /** Failed attempts to join the feed's multicast group, since construction (any thread). A
        failed join is tried again every second while the socket stays open: the network may come
        up after the program (a laptop booted before the booth's switch). */
    std::atomic<juce::uint32> joinFailures { 0 };

    /** True while the open socket should be in the group and its last join failed; false once
        it joined, when multicast is off, and after the thread stopped (any thread). */
    std::atomic<bool> joinFailing { false };

    /** Why the last join failed ("no interface with this address is up"); empty before any
        failure. Any thread, under the same lock as lastBindError(). */
    juce::String lastJoinError() const;

    /** The receive buffer the system granted the last feed socket, as it reports it (Linux:
        twice the usable size); 0 before a socket opened (any thread). */
    std::atomic<int> receiveBufferBytes { 0 };

    /** Replaces the cache file writer (tests stall it); call while the thread is stopped. */
    void setCacheStore (WaveformCacheWorker::Store store)
    {
        cacheWorker.setStore (std::move (store));
    }

    /** Payloads dropped because the cache worker's queue was full (any thread). */
    juce::uint64 payloadsDropped() const { return cacheWorker.payloadsDropped(); }

    /** Cache jobs whose work threw (a throwing callback, out of memory); each is dropped and the
        worker goes on (any thread). */
    juce::uint64 cacheJobsFailed() const { return cacheWorker.jobsFailed(); }

    /** The cache worker's threads that could not be started, those started again, and jobs left
        stuck on the disk (any thread). */
    juce::uint64 cacheWorkerStartFailures() const { return cacheWorker.startFailures(); }
    juce::uint64 cacheWorkerRestarts() const { return cacheWorker.workerRestarts(); }
    juce::uint64 cacheJobsStuck() const { return cacheWorker.stuckJobs(); }

    /** Payloads under reassembly; read only while the thread is stopped. */
    size_t pendingPayloads() const { return largePackets.pendingPayloads(); }

private:
    std::unique_ptr<juce::DatagramSocket> openSocket();
    void bindFailed (const juce::String& reason);
    void joinGroup (juce::DatagramSocket& socket, juce::uint32 nowMs);
    void handleDatagram (const juce::uint8* bytes, size_t size, juce::uint32 nowMs,
                         int64_t arrivalMicros);
    void receive();
    void sendRequests (juce::DatagramSocket& socket, const juce::String& replyAddress,
                       juce::uint32 nowMs);
    void sendReply (juce::DatagramSocket& socket, const juce::String& replyAddress,
                    const juce::uint8* bytes, size_t size);

    std::atomic<bool> helloPending { false };
    feed::HelloTimer hello;
    /** One deck's waveform requests: its own back-off, so one deck's failing waveform never
        delays another deck's new track. */
    struct DeckRequests
    {
        std::string title;
        feed::RequestScheduler schedule;
        bool checking = false; // the cache worker has been asked; the pass ends with its answer
    };
    std::array<DeckRequests, 4> deckRequests;
    int64_t lastTitleReadMicros = INT64_MIN / 2;
    static constexpr int64_t titleReadSpacingMicros = 10000;
    ChunkReassembly largePackets;
    DeckRecordsPtr decks;
    MetaRecordsPtr metas;
    Clock clock;
    ReplySender replySender;
    feed::DatagramEffect effect; // reused for every datagram (keeps its strings' storage)
    msgpack11::KeyCache keys;    // reused for every datagram: the sender's keys decoded once

    // The disk side; it outlives runs of the receive thread, like the reassembly.
    WaveformCacheWorker cacheWorker;

    mutable std::mutex bindErrorLock;
    juce::String bindError;
    juce::String joinError;

    feed::ListenPlan plan;          // of the current run [receiver thread]
    bool groupPending = false;      // the open socket still has to join the group
    juce::uint32 lastJoinTryMs = 0; // when it last tried

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SocketThread)
};

/** Deck numbers (1-4) whose deck has a title but whose waveform is not cached
    (isWaveformCached). Touches the disk: never on the receive thread. */
std::vector<int> decksMissingWaveform (const MetaRecords& metas);
