#pragma once

#include "HostResolver.h"

#include <juce_osc/juce_osc.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

/** Sends OSC messages to one destination from a thread of its own, so that the message thread
    never waits for a name lookup or a socket.

    Callers queue batches: messages that belong together (the five messages of one track
    announcement), sent in order, one datagram each, never split and never interleaved with
    another batch. Two lanes share the destination: every queued announcement goes out before
    any `live` batch (per-beat messages).

    An announcement tells a lighting desk or a stream what is loaded, and stays true until the
    deck loads the next track: it waits however long the destination takes (a slow lookup, a
    network that is down), and a message of it whose send fails is sent again every
    `retryIntervalMs`. Only a newer announcement of the same deck replaces it. A live batch is
    worth nothing once late: one that has waited longer than its limit is dropped whole and
    counted, so a destination that cannot be reached never builds a backlog of beats.

    The destination's host name is resolved once per change of the destination (`configure`
    with the same three values keeps the socket, the resolved address and the queue), by a
    lookup thread (a lookup cannot be interrupted; the sender thread goes on dropping stale
    batches meanwhile). A failed lookup is retried every `retryIntervalMs`; sends then go to the
    resolved address. The socket is an IPv4 socket: an IPv6 address is refused with a reason in
    the status, never tried.

    Every thread of the sender catches at its top level: a failure (an exception, a thread that
    could not be started) is counted, shown in the status, and tried again later.

    Threads: `configure` on the message thread; `queue` and the status getters on any thread;
    the sending on the sender thread. The socket is opened and closed by `configure` itself, so
    its effect is visible as soon as it returns. */
class OscSender : private juce::Thread
{
public:
    /** A wrapping millisecond count, like juce::Time::getMillisecondCounter. */
    using Clock = std::function<juce::uint32()>;

    /** Messages that travel together, in order. */
    using Batch = std::vector<juce::OSCMessage>;

    enum class Lane
    {
        announcement, // always sent first
        live          // sent when no announcement waits
    };

    enum class State
    {
        off,        // not configured, or the socket could not be opened
        resolving,  // the destination's name is being looked up
        sending,    // resolved: batches go out
        unresolved, // the lookup failed; it is retried in the background
        refused     // nothing can be sent to this destination (see `problem`)
    };

    struct Status
    {
        State state = State::off;
        juce::String host;    // as configured
        juce::String address; // the resolved dotted address, while sending
        int port = 0;
        juce::String problem; // why it is refused or cannot resolve, when known

        /** "Sending to 10.0.0.5:8000", "Resolving <host>", "Cannot resolve <host>" (with
            ": <problem>" when known), "Cannot send to <host>: <problem>", or empty. */
        juce::String toText() const;
    };

    static constexpr juce::uint32 announcementMaxWaitMs = 2000;
    static constexpr juce::uint32 retryIntervalMs = 2000;
    static constexpr size_t maxQueuedBatches = 64; // per lane; the oldest gives way

    explicit OscSender (HostResolver resolver = resolveHostIPv4,
                        Clock clock = juce::Time::getMillisecondCounter);
    ~OscSender() override;

    /** [message thread] Does nothing when the three values are those of the last call and the
        socket they asked for is open: the resolved address and everything queued are kept.
        Otherwise closes the current socket and drops every queued batch; then, when `enabled`,
        opens a socket bound to any free local port with broadcasting allowed, for
        `host`:`port`. Returns whether a socket is open. The lookup starts in the background. */
    bool configure (bool enabled, const juce::String& host, int port);

    /** [message thread] Replaces the resolver for the lookups of later `configure` calls (tests
        put a seam here). */
    void setResolver (HostResolver newResolver);

    /** [any thread] Queues `batch` on `lane`. A live batch is dropped when it has waited longer
        than `maxWaitMs` before its turn; an announcement waits until it is sent (`maxWaitMs`
        does not apply to it). Returns false (and drops it) while not configured. */
    bool queue (Batch batch, Lane lane = Lane::announcement,
                juce::uint32 maxWaitMs = announcementMaxWaitMs);

    /** [any thread] Queues the track announcement of `deck` (1-4): kept until it is sent,
        replacing an announcement of the same deck that still waits. Returns false (and drops
        it) while not configured. */
    bool announce (int deck, Batch batch);

    /** [any thread] The state of the destination. */
    Status getStatus() const;

    /** [any thread] Batches dropped because they waited too long or the queue was full. */
    int getDroppedBatches() const { return droppedBatches.load(); }
    /** [any thread] Messages handed to the socket (whether or not the send succeeded). */
    int getSentMessages() const { return sentMessages.load(); }
    /** [any thread] Messages whose send failed. */
    int getFailedSends() const { return failedSends.load(); }
    /** [any thread] Lookups started since construction. */
    int getLookupsStarted() const { return lookupsStarted.load(); }
    /** [any thread] Failures caught at a thread's top level, and threads that could not be
        started. */
    int getThreadFailures() const { return threadFailures.load(); }

    /** [any thread] Makes the sender thread look at its queue and clock now (tests that move an
        injected clock call it; queueing and configuring wake it by themselves). */
    void wake();

private:
    struct Lookup;
    struct Queued
    {
        Batch batch;
        juce::uint32 queuedAt = 0;
        juce::uint32 maxWaitMs = 0;
        juce::uint64 generation = 0;
        int deck = 0;               // announcements of a deck replace each other; 0: none
        juce::uint32 notBefore = 0; // a retry waits until then
        bool retrying = false;
    };

    void run() override;
    void runOnce();
    bool startSenderThread();
    void threadFailed (const juce::String& what);
    bool push (Queued queued, Lane lane);
    void followLookup (juce::uint64 generation, const juce::String& host, int port);
    void dropStale();
    bool sendNext();

    const Clock clock;
    const std::shared_ptr<juce::WaitableEvent> wakeEvent = std::make_shared<juce::WaitableEvent>();

    // Destination and socket. `configure` changes them; the sender thread holds the lock only
    // while it connects or sends one batch, never during a lookup.
    mutable std::mutex destinationLock;
    HostResolver resolver;
    juce::uint64 generation = 0;
    bool enabled = false;
    bool requested = false; // `enabled` as last asked for: socket open or not
    juce::String host, address, problem;
    int port = 0;
    State state = State::off;
    std::unique_ptr<juce::DatagramSocket> socket;
    juce::OSCSender osc;

    // The generation batches are queued for; 0 while nothing is open. Lets `queue` run without
    // the destination lock.
    std::atomic<juce::uint64> openGeneration { 0 };

    // Queued batches, one queue per lane.
    std::mutex queueLock;
    std::deque<Queued> announcements, live;

    // Sender thread only.
    std::shared_ptr<Lookup> lookup;
    juce::uint64 lookupGeneration = 0;
    juce::uint32 lastLookupAt = 0; // when the last lookup started

    std::atomic<int> droppedBatches { 0 }, sentMessages { 0 }, failedSends { 0 },
        lookupsStarted { 0 }, threadFailures { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscSender)
};
