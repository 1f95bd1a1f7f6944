#include "OscSender.h"

#include <algorithm>
#include <thread>

namespace
{
// How often the sender thread looks at its queue and clock when nothing wakes it.
constexpr int pollIntervalMs = 100;

bool hasWaitedTooLong (juce::uint32 now, juce::uint32 queuedAt, juce::uint32 maxWaitMs)
{
    return (juce::uint32) (now - queuedAt) > maxWaitMs; // wrapping counter
}
} // namespace

/** One lookup, shared by the sender thread and the thread that runs it: a lookup that outlives
    its sender (or a newer configuration) finishes into this record and is forgotten. */
struct OscSender::Lookup
{
    std::mutex lock;
    bool done = false;
    juce::String address;
};

juce::String OscSender::Status::toText() const
{
    switch (state)
    {
        case State::sending:
            return "Sending to " + address + ":" + juce::String (port);
        case State::unresolved:
            return "Cannot resolve " + host;
        case State::resolving:
            return "Resolving " + host;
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
    startThread();
}

OscSender::~OscSender()
{
    signalThreadShouldExit();
    wakeEvent->signal();
    stopThread (5000);

    const std::lock_guard<std::mutex> guard (destinationLock);
    osc.disconnect();
    socket.reset();
}

//==============================================================================
bool OscSender::configure (bool shouldSend, const juce::String& newHost, int newPort)
{
    {
        const std::lock_guard<std::mutex> guard (destinationLock);
        ++generation;
        osc.disconnect();
        socket.reset();
        enabled = false;
        state = State::off;
        host = newHost;
        address.clear();
        port = newPort;

        if (shouldSend)
        {
            auto newSocket = std::make_unique<juce::DatagramSocket> (true);
            if (newSocket->bindToPort (0))
            {
                socket = std::move (newSocket);
                enabled = true;
                state = State::resolving;
            }
        }
        openGeneration.store (enabled ? generation : 0);
    }

    {
        const std::lock_guard<std::mutex> guard (queueLock);
        announcements.clear();
        live.clear();
    }

    wakeEvent->signal();
    return openGeneration.load() != 0;
}

bool OscSender::queue (Batch batch, Lane lane, juce::uint32 maxWaitMs)
{
    const auto open = openGeneration.load();
    if (open == 0)
        return false;

    {
        const std::lock_guard<std::mutex> guard (queueLock);
        auto& queued = lane == Lane::announcement ? announcements : live;
        if (queued.size() >= maxQueuedBatches)
        {
            queued.pop_front();
            ++droppedBatches;
        }
        queued.push_back ({ std::move (batch), clock(), maxWaitMs, open });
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
    return { state, host, address, port };
}

void OscSender::wake()
{
    wakeEvent->signal();
}

//==============================================================================
void OscSender::run()
{
    while (! threadShouldExit())
    {
        juce::uint64 currentGeneration;
        bool currentlyEnabled;
        juce::String currentHost;
        int currentPort;
        {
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
}

void OscSender::followLookup (juce::uint64 currentGeneration, const juce::String& lookupHost,
                              int lookupPort)
{
    auto start = [&]
    {
        HostResolver resolve;
        {
            const std::lock_guard<std::mutex> guard (destinationLock);
            resolve = resolver;
        }

        lookup = std::make_shared<Lookup>();
        lookupGeneration = currentGeneration;
        lastLookupAt = clock();
        ++lookupsStarted;

        // A detached thread, because a lookup cannot be interrupted: the sender thread keeps
        // dropping stale batches meanwhile and can stop at any time.
        std::thread (
            [pending = lookup, resolve = std::move (resolve), name = lookupHost, wakeUp = wakeEvent]
            {
                auto result = resolve (name);
                {
                    const std::lock_guard<std::mutex> guard (pending->lock);
                    pending->address = std::move (result);
                    pending->done = true;
                }
                wakeUp->signal();
            })
            .detach();
    };

    if (lookupGeneration != currentGeneration)
    {
        start();
        return;
    }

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

    juce::String resolved;
    {
        const std::lock_guard<std::mutex> guard (lookup->lock);
        if (! lookup->done)
            return;
        resolved = lookup->address;
    }
    lookup.reset();

    const std::lock_guard<std::mutex> guard (destinationLock);
    if (generation != currentGeneration || socket == nullptr)
        return;

    if (resolved.isNotEmpty() && osc.connectToSocket (*socket, resolved, lookupPort))
    {
        address = resolved;
        state = State::sending;
    }
    else
    {
        state = State::unresolved;
    }
}

void OscSender::dropStale()
{
    const auto now = clock();
    const std::lock_guard<std::mutex> guard (queueLock);
    for (auto* queued : { &announcements, &live })
    {
        const auto before = queued->size();
        queued->erase (std::remove_if (queued->begin(), queued->end(),
                                       [now] (const Queued& q)
                                       { return hasWaitedTooLong (now, q.queuedAt, q.maxWaitMs); }),
                       queued->end());
        droppedBatches += (int) (before - queued->size());
    }
}

bool OscSender::sendNext()
{
    {
        const std::lock_guard<std::mutex> guard (destinationLock);
        if (state != State::sending)
            return false;
    }

    Queued next;
    {
        const std::lock_guard<std::mutex> guard (queueLock);
        auto& queued = ! announcements.empty() ? announcements : live;
        if (queued.empty())
            return false;
        next = std::move (queued.front());
        queued.pop_front();
    }

    const std::lock_guard<std::mutex> guard (destinationLock);
    if (next.generation != generation || state != State::sending)
        return true; // made for a destination that has been replaced

    for (const auto& message : next.batch)
    {
        ++sentMessages;
        if (! osc.send (message))
            ++failedSends;
    }
    return true;
}
