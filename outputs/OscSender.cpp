/*
 * Sends batches of OSC messages to one configured UDP destination from a dedicated sender thread.
 * configure replaces the destination under destinationLock, raises `generation` and opens a
 * socket; the sender thread then resolves the host on a detached lookup thread, connects, and
 * drains two queues under queueLock, preferring announcements over live batches. Each queued batch
 * carries the generation that was open when it was pushed, so a batch made for a replaced
 * destination is skipped rather than sent. Live batches expire after their own wait limit, while
 * messages that failed to leave in an announcement are queued again for a later retry.
 */
#include "OscSender.h"
#include "log/EventLog.h"

#include <algorithm>
#include <iostream>
#include <thread>

namespace
{
// How often the sender thread looks at its queue and clock when nothing wakes it.
constexpr int pollIntervalMs = 100;

// Unsigned subtraction gives the elapsed time across a wrap of the counter: now = 5 and queuedAt =
// 0xFFFFFFFB give 10 ms.
bool hasWaitedTooLong (juce::uint32 now, juce::uint32 queuedAt, juce::uint32 maxWaitMs)
{
    return (juce::uint32) (now - queuedAt) > maxWaitMs; // wrapping counter
}

// Reading the difference as signed makes a notBefore up to about 24 days ahead count as not yet
// due, even when the counter wraps between the two values.
bool isDue (juce::uint32 now, juce::uint32 notBefore)
{
    return (juce::int32) (now - notBefore) >= 0; // wrapping counter
}

// An empty what() becomes a fixed text, so log lines and status problems never end in a bare
// colon.
juce::String describe (const std::exception& e)
{
    return juce::String (e.what()).isNotEmpty() ? juce::String (e.what())
                                                : juce::String ("unknown error");
}
} // namespace

/** One lookup, shared by the sender thread and the thread that runs it: a lookup that outlives
    its sender (or a newer configuration) finishes into this record and is forgotten. */
struct OscSender::Lookup
{
    // Guards the three fields below, which the lookup thread writes once and the sender thread
    // reads only after seeing `done`.
    std::mutex lock;
    bool done = false;
    juce::String address;
    juce::String error; // what the lookup thread caught, if anything
};

// The off state yields an empty string; refused always shows the problem, while unresolved adds it
// only when one was recorded.
juce::String OscSender::Status::toText() const
{
    switch (state)
    {
        case State::sending:
            return "Sending to " + address + ":" + juce::String (port);
        case State::unresolved:
            return "Cannot resolve " + host
                   + (problem.isNotEmpty() ? ": " + problem : juce::String());
        case State::resolving:
            return "Resolving " + host;
        case State::refused:
            return "Cannot send to " + host + ": " + problem;
        case State::off:
            break;
    }
    return {};
}

OscSender::OscSender (HostResolver r, Clock c)
    : juce::Thread ("OSC sender")
    , clock (std::move (c))
    , resolver (std::move (r))
{
    // The thread runs from construction on; until configure enables sending, each pass finds the
    // state not sending and only waits on wakeEvent.
    startSenderThread();
}

OscSender::~OscSender()
{
    // The exit flag is set before the event is signalled, so a thread waiting in runOnce wakes and
    // leaves its loop at once instead of after pollIntervalMs.
    signalThreadShouldExit();
    wakeEvent->signal();
    stopThread (5000);

    // A detached lookup thread that is still resolving holds only its own copies of the Lookup
    // record and of wakeEvent, so it does not need the socket closed here.
    const std::lock_guard<std::mutex> guard (destinationLock);
    osc.disconnect();
    socket.reset();
}

bool OscSender::startSenderThread()
{
    // Returns true when the thread already runs or starts now; on failure, if sending is enabled,
    // the status turns refused so the reason is shown.
    if (isThreadRunning() || startThread())
        return true;

    ++threadFailures;
    const std::lock_guard<std::mutex> guard (destinationLock);
    if (enabled)
    {
        state = State::refused;
        problem = "the sender thread could not be started";
    }
    return false;
}

void OscSender::threadFailed (const juce::String& what)
{
    ++threadFailures;
    eventlog::report ("osc", "OSC sender: " + what);
}

//==============================================================================
bool OscSender::configure (bool shouldSend, const juce::String& newHost, int newPort)
{
    {
        // An unchanged request returns early only while nothing is to be sent or the thread runs,
        // so repeating a configure whose thread failed to start resets the destination and tries
        // the thread again.
        const std::lock_guard<std::mutex> guard (destinationLock);

        // The same destination: what is resolved and queued stays (a lookup may take seconds).
        if (shouldSend == requested && newHost == host && newPort == port && enabled == shouldSend
            && (! shouldSend || isThreadRunning()))
            return enabled;

        // A new generation makes every queued batch, any pending lookup result and followLookup's
        // remembered generation out of date, so the next pass starts a fresh lookup.
        ++generation;
        osc.disconnect();
        socket.reset();
        requested = shouldSend;
        enabled = false;
        state = State::off;
        host = newHost;
        address.clear();
        problem.clear();
        port = newPort;

        // An IPv6 literal is refused outright; `enabled` stays false, so openGeneration becomes 0
        // and push refuses batches.
        if (shouldSend && isIPv6Address (newHost))
        {
            state = State::refused;
            problem = "IPv6 addresses are not supported; use an IPv4 address or a host name";
        }
        else if (shouldSend)
        {
            // The argument allows broadcasting, and binding to port 0 lets the system choose any
            // free local port.
            auto newSocket = std::make_unique<juce::DatagramSocket> (true);
            if (newSocket->bindToPort (0))
            {
                socket = std::move (newSocket);
                enabled = true;
                state = State::resolving;
            }
            else
            {
                state = State::refused;
                problem = "no local UDP port could be opened";
            }
        }
        // push reads this without a lock: 0 means closed, anything else is the generation new
        // batches are stamped with.
        openGeneration.store (enabled ? generation : 0);
    }

    {
        // The queues are cleared only after destinationLock is released, so this method never
        // holds both locks at once.
        const std::lock_guard<std::mutex> guard (queueLock);
        announcements.clear();
        live.clear();
    }

    if (shouldSend)
        startSenderThread();

    wakeEvent->signal();
    return openGeneration.load() != 0;
}

bool OscSender::queue (Batch batch, Lane lane, juce::uint32 maxWaitMs)
{
    Queued queued;
    queued.batch = std::move (batch);
    queued.maxWaitMs = maxWaitMs;
    return push (std::move (queued), lane);
}

bool OscSender::announce (int deck, Batch batch)
{
    Queued queued;
    queued.batch = std::move (batch);
    queued.deck = deck;
    return push (std::move (queued), Lane::announcement);
}

bool OscSender::push (Queued queued, Lane lane)
{
    // openGeneration is read once, so a batch pushed during a configure carries either the old
    // generation, and is later skipped by sendNext, or the new one.
    const auto open = openGeneration.load();
    if (open == 0)
        return false;

    queued.queuedAt = clock();
    queued.generation = open;
    {
        const std::lock_guard<std::mutex> guard (queueLock);
        auto& lined = lane == Lane::announcement ? announcements : live;
        // A batch tied to a deck replaces every older batch for that deck in its lane; each one
        // removed counts as dropped.
        if (queued.deck != 0)
        {
            const auto before = lined.size();
            lined.erase (std::remove_if (lined.begin(), lined.end(),
                                         [deck = queued.deck] (const Queued& q)
                                         { return q.deck == deck; }),
                         lined.end());
            droppedBatches += (int) (before - lined.size());
        }
        // A full lane loses its oldest batch to make room, so the newest data always gets in.
        if (lined.size() >= maxQueuedBatches)
        {
            lined.pop_front();
            ++droppedBatches;
        }
        lined.push_back (std::move (queued));
    }

    wakeEvent->signal();
    return true;
}

void OscSender::setResolver (HostResolver newResolver)
{
    const std::lock_guard<std::mutex> guard (destinationLock);
    resolver = std::move (newResolver);
}

OscSender::Status OscSender::getStatus() const
{
    const std::lock_guard<std::mutex> guard (destinationLock);
    return { state, host, address, port, problem };
}

void OscSender::wake()
{
    wakeEvent->signal();
}

//==============================================================================
void OscSender::run()
{
    // The wait after a failed pass keeps a pass that keeps throwing from spinning the thread.
    while (! threadShouldExit())
    {
        // Whatever escapes one pass is counted and the pass is tried again a little later:
        // the announcements still queued must not be lost with the thread.
        try
        {
            runOnce();
        }
        catch (const std::exception& e)
        {
            threadFailed (describe (e));
            wakeEvent->wait (pollIntervalMs);
        }
        catch (...)
        {
            threadFailed ("unknown error");
            wakeEvent->wait (pollIntervalMs);
        }
    }
}

void OscSender::runOnce()
{
    juce::uint64 currentGeneration;
    bool currentlyEnabled;
    juce::String currentHost;
    int currentPort;
    {
        // The destination is copied under the lock, so the lookup and send steps work on one
        // snapshot without holding destinationLock while a lookup is started.
        const std::lock_guard<std::mutex> guard (destinationLock);
        currentGeneration = generation;
        currentlyEnabled = enabled;
        currentHost = host;
        currentPort = port;
    }

    if (currentlyEnabled)
        followLookup (currentGeneration, currentHost, currentPort);

    dropStale();

    if (! sendNext())
        wakeEvent->wait (pollIntervalMs);
}

void OscSender::followLookup (juce::uint64 currentGeneration, const juce::String& lookupHost,
                              int lookupPort)
{
    auto start = [&]
    {
        HostResolver resolve;
        {
            const std::lock_guard<std::mutex> guard (destinationLock);
            // The resolver is copied under the lock because setResolver may replace it from
            // another thread at any time.
            resolve = resolver;
        }

        // Replacing the shared record abandons any older lookup: its thread still finishes into
        // its own copy, which nothing reads.
        lookup = std::make_shared<Lookup>();
        lookupGeneration = currentGeneration;
        lastLookupAt = clock();
        ++lookupsStarted;

        // A detached thread, because a lookup cannot be interrupted: the sender thread keeps
        // dropping stale batches meanwhile and can stop at any time.
        try
        {
            std::thread (
                [pending = lookup, resolve = std::move (resolve), name = lookupHost,
                 wakeUp = wakeEvent]
                {
                    juce::String result, error;
                    try
                    {
                        result = resolve (name);
                    }
                    catch (const std::exception& e)
                    {
                        error = describe (e);
                    }
                    catch (...)
                    {
                        error = "unknown error";
                    }
                    {
                        const std::lock_guard<std::mutex> guard (pending->lock);
                        pending->address = std::move (result);
                        pending->error = std::move (error);
                        pending->done = true;
                    }
                    // Wakes the sender thread so the result is taken up at once rather than at the
                    // next poll.
                    wakeUp->signal();
                })
                .detach();
        }
        catch (const std::exception& e)
        {
            // No thread for the lookup: said so, and tried again like a failed lookup.
            lookup.reset();
            threadFailed ("cannot start a lookup: " + describe (e));
            const std::lock_guard<std::mutex> guard (destinationLock);
            // The state is only touched if the destination is still the one this lookup was for;
            // unresolved makes the retry branch below try again later.
            if (generation == currentGeneration && socket != nullptr)
            {
                state = State::unresolved;
                problem = "cannot start a lookup (" + describe (e) + ")";
            }
        }
    };

    // A new generation always starts a lookup, even while an older one is still pending.
    if (lookupGeneration != currentGeneration)
    {
        start();
        return;
    }

    // With no lookup pending, only an unresolved destination of this generation is retried, and
    // only once retryIntervalMs has passed since the last start.
    if (lookup == nullptr)
    {
        bool retry;
        {
            const std::lock_guard<std::mutex> guard (destinationLock);
            retry = generation == currentGeneration && state == State::unresolved;
        }
        if (retry && (juce::uint32) (clock() - lastLookupAt) >= retryIntervalMs)
            start();
        return;
    }

    juce::String resolved, error;
    {
        const std::lock_guard<std::mutex> guard (lookup->lock);
        // Not finished yet: the state stays resolving, so sendNext sends nothing and the queues
        // wait.
        if (! lookup->done)
            return;
        resolved = lookup->address;
        error = lookup->error;
    }
    lookup.reset();
    if (error.isNotEmpty())
        threadFailed ("lookup of " + lookupHost + ": " + error);

    const std::lock_guard<std::mutex> guard (destinationLock);
    // A result read after configure replaced the destination is discarded.
    if (generation != currentGeneration || socket == nullptr)
        return;

    // An empty result and a failed connect both leave the destination unresolved, which the retry
    // branch above tries again after retryIntervalMs.
    if (resolved.isNotEmpty() && osc.connectToSocket (*socket, resolved, lookupPort))
    {
        address = resolved;
        state = State::sending;
        problem.clear();
    }
    else
    {
        state = State::unresolved;
        problem = error;
    }
}

void OscSender::dropStale()
{
    // Only live batches go stale: an announcement stays true until its deck loads again.
    const auto now = clock();
    const std::lock_guard<std::mutex> guard (queueLock);
    const auto before = live.size();
    // Each live batch is judged by its own maxWaitMs from the time it was queued.
    live.erase (std::remove_if (live.begin(), live.end(),
                                [now] (const Queued& q)
                                { return hasWaitedTooLong (now, q.queuedAt, q.maxWaitMs); }),
                live.end());
    droppedBatches += (int) (before - live.size());
}

// Returns false only when nothing could be sent, which makes runOnce wait; true makes it come
// straight back for the next batch.
bool OscSender::sendNext()
{
    {
        const std::lock_guard<std::mutex> guard (destinationLock);
        if (state != State::sending)
            return false;
    }

    const auto now = clock();
    Queued next;
    bool isAnnouncement = false;
    {
        const std::lock_guard<std::mutex> guard (queueLock);
        // The first announcement that is new or whose retry is due goes first, so announcements
        // still waiting for a retry let later announcements and live batches pass.
        const auto due = std::find_if (announcements.begin(), announcements.end(),
                                       [now] (const Queued& q)
                                       { return ! q.retrying || isDue (now, q.notBefore); });
        if (due != announcements.end())
        {
            next = std::move (*due);
            announcements.erase (due);
            isAnnouncement = true;
        }
        else if (! live.empty())
        {
            next = std::move (live.front());
            live.pop_front();
        }
        else
        {
            return false;
        }
    }

    Batch failed;
    {
        const std::lock_guard<std::mutex> guard (destinationLock);
        // The batch is consumed but not sent; returning true makes the next pass try the following
        // batch without waiting.
        if (next.generation != generation || state != State::sending)
            return true; // made for a destination that has been replaced

        for (const auto& message : next.batch)
        {
            ++sentMessages;
            if (! osc.send (message))
            {
                ++failedSends;
                // Only messages of an announcement are kept for a retry; a failed message of a
                // live batch is only counted.
                if (isAnnouncement)
                    failed.push_back (message);
            }
        }
    }

    if (! failed.empty())
    {
        // The messages that did not leave are sent again later, unless the deck has been
        // announced anew meanwhile.
        const std::lock_guard<std::mutex> guard (queueLock);
        // A newer announcement for the same deck already carries what the failed messages would
        // have said, so they are dropped.
        const bool replaced =
            next.deck != 0
            && std::any_of (announcements.begin(), announcements.end(),
                            [deck = next.deck] (const Queued& q) { return q.deck == deck; });
        if (! replaced)
        {
            next.batch = std::move (failed);
            next.retrying = true;
            next.notBefore = now + retryIntervalMs;
            // Put at the front so the retry is the first announcement sent once notBefore is
            // reached.
            announcements.push_front (std::move (next));
        }
    }
    return true;
}
