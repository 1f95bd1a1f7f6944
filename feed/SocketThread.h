#pragma once

#include "feed/ChunkReassembly.h"
#include "feed/DeckRecords.h"
#include "feed/FeedProtocol.h"
#include "feed/FeedTiming.h"
#include "main/Settings.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** The background thread that owns the deck-feed socket.

    It receives the feed's datagrams, writes deck-state and metadata messages into the shared
    records (it is their only writer), reassembles chunked waveforms into cache files, and
    sends the two replies to port 7000: a hello when it opens a socket (at most every 5 s) and
    a waveform request for each titled deck whose waveform is not cached (passes spaced 1 s,
    doubling while requests go out, up to 30 s).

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

    /** Called on the receiver thread after each cache file is written. */
    std::function<void()> onWaveformCached;

    /** Changed by the owner only while the thread is stopped. */
    Settings settings;

    /** Replaces the clock; call while the thread is stopped. */
    void setClock (Clock newClock) { clock = std::move (newClock); }

    /** Datagrams received and handled since construction (any thread may read it). */
    std::atomic<juce::uint64> datagramsHandled { 0 };

    /** Times a feed socket could not be created or bound, since construction (any thread). */
    std::atomic<juce::uint32> bindFailures { 0 };

    /** True while a bound feed socket is open; false before, while binding fails and after the
        thread stopped (any thread). */
    std::atomic<bool> listening { false };

    /** Why the last socket could not be created or bound, as the system says it ("Address already
        in use"); empty before any failure. Any thread: the text is guarded by its own lock,
        held only to copy it. */
    juce::String lastBindError() const;

    /** Payloads under reassembly; read only while the thread is stopped. */
    size_t pendingPayloads() const { return largePackets.pendingPayloads(); }

private:
    std::unique_ptr<juce::DatagramSocket> openSocket();
    void bindFailed (int error);
    void handleDatagram (const juce::uint8* bytes, size_t size, juce::uint32 nowMs,
                         int64_t arrivalMicros);
    void storePayload (ChunkReassembly::Completed& completed);
    void sendRequests (juce::DatagramSocket& socket, const juce::String& replyAddress);

    std::atomic<bool> helloPending { false };
    feed::HelloTimer hello;
    feed::RequestScheduler requests;
    ChunkReassembly largePackets;
    DeckRecordsPtr decks;
    MetaRecordsPtr metas;
    Clock clock;
    feed::DatagramEffect effect; // reused for every datagram (keeps its strings' storage)

    mutable std::mutex bindErrorLock;
    juce::String bindError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SocketThread)
};

/** Deck numbers (1-4) whose deck has a title but no cache file under either of the title's
    names. [receiver thread] Reads the records with their own lock. */
std::vector<int> decksMissingWaveform (const MetaRecords& metas);
