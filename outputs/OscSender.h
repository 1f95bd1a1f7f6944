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
    any `live` batch (per-beat messages). A batch that has waited longer than its limit is
    dropped whole and counted, so a destination that cannot be reached never builds a backlog.

    The destination's host name is resolved once per `configure`, by a lookup thread (a lookup
    cannot be interrupted; the sender thread goes on dropping stale batches meanwhile). A failed
    lookup is retried every `retryIntervalMs`; sends then go to the resolved address. Send
    failures are counted and otherwise ignored.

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
        off,       // not configured, or the socket could not be opened
        resolving, // the destination's name is being looked up
        sending,   // resolved: batches go out
        unresolved // the lookup failed; it is retried in the background
    };

    struct Status
    {
        State state = State::off;
        juce::String host;    // as configured
        juce::String address; // the resolved dotted address, while sending
        int port = 0;

        /** "Sending to 10.0.0.5:8000", "Cannot resolve <host>", "Resolving <host>", or empty. */
        juce::String toText() const;
    };

    static constexpr juce::uint32 announcementMaxWaitMs = 2000;
    static constexpr juce::uint32 retryIntervalMs = 2000;
    static constexpr size_t maxQueuedBatches = 64; // per lane; the oldest gives way

    explicit OscSender (HostResolver resolver = resolveHostIPv4,
                        Clock clock = juce::Time::getMillisecondCounter);
    ~OscSender() override;

    /** [message thread] Closes the current socket and drops every queued batch; then, when
        `enabled`, opens a socket bound to any free local port with broadcasting allowed, for
        `host`:`port`. Returns whether a socket is open. The lookup starts in the background. */
    bool configure (bool enabled, const juce::String& host, int port);

    /** [message thread] Replaces the resolver for the lookups of later `configure` calls (tests
        put a seam here). */
    void setResolver (HostResolver newResolver);

    /** [any thread] Queues `batch` on `lane`; it is dropped when it has waited longer than
        `maxWaitMs` before its turn. Returns false (and drops it) while not configured. */
    bool queue (Batch batch, Lane lane = Lane::announcement,
                juce::uint32 maxWaitMs = announcementMaxWaitMs);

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
    };

    void run() override;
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
    juce::String host, address;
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
        lookupsStarted { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscSender)
};
