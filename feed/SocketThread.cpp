#include "SocketThread.h"

#include "feed/MonotonicClock.h"
#include "feed/ReceiveBuffer.h"
#include "feed/UdpPlatform.h"
#include "log/EventLog.h"

namespace
{
constexpr int readinessWaitMs = 50;
constexpr juce::uint32 silenceReopenMs = 2001; // reopen after more than 2 s without traffic
constexpr juce::uint32 socketRetryMs = 1000;   // without a bound socket, retry this often
constexpr juce::uint32 joinRetryMs = 1000;     // without the group, retry this often
} // namespace

std::vector<int> decksMissingWaveform (const MetaRecords& metas)
{
    std::vector<int> missing;
    for (int index = 0; index < MetaRecords::size; ++index)
    {
        const auto title = metas.read (index).title;
        if (! title.empty() && ! isWaveformCached (title))
            missing.push_back (index + 1);
    }
    return missing;
}

SocketThread::SocketThread (DeckRecordsPtr decksIn, MetaRecordsPtr metasIn,
                            const Settings& settingsIn)
    : juce::Thread ("SocketThread")
    , settings (settingsIn)
    , decks (std::move (decksIn))
    , metas (std::move (metasIn))
    , clock ([] { return juce::Time::getMillisecondCounter(); })
{
}

SocketThread::~SocketThread()
{
    signalThreadShouldExit();
    while (! waitForThreadToExit (1000))
        signalThreadShouldExit();
}

juce::String SocketThread::lastBindError() const
{
    std::lock_guard<std::mutex> guard (bindErrorLock);
    return bindError;
}

juce::String SocketThread::lastJoinError() const
{
    std::lock_guard<std::mutex> guard (bindErrorLock);
    return joinError;
}

void SocketThread::bindFailed (const juce::String& reason)
{
    {
        std::lock_guard<std::mutex> guard (bindErrorLock);
        bindError = reason;
    }
    listening.store (false);
    joinFailing.store (false);
    bindFailures.fetch_add (1);
}

std::unique_ptr<juce::DatagramSocket> SocketThread::openSocket()
{
    groupPending = false;
    if (const auto problem = feed::listenPlanProblem (plan); problem.isNotEmpty())
    {
        bindFailed (problem);
        return nullptr;
    }

    feed::clearSocketError();
    auto socket = std::make_unique<juce::DatagramSocket> (true); // broadcast sending enabled
    if (socket->getRawSocketHandle() < 0)
    {
        bindFailed (feed::bindErrorText (feed::lastSocketError()));
        return nullptr;
    }
    feed::prepareFeedSocket (*socket);

    // A unicast port must be ours alone, so that a second program on it is told so instead of
    // silently taking part of the feed.
    feed::setPortShared (*socket, plan.sharesPort());

    // An unbound socket would never receive anything: treat it like no socket and retry.
    feed::clearSocketError();
    if (! socket->bindToPort (plan.port, plan.bindAddress))
    {
        // Read before anything else can change the error.
        bindFailed (feed::bindErrorText (feed::lastSocketError()));
        return nullptr;
    }
    listening.store (true);

    groupPending = plan.joinGroup;
    if (groupPending)
        joinGroup (*socket, clock());
    else
        joinFailing.store (false);

    return socket;
}

void SocketThread::joinGroup (juce::DatagramSocket& socket, juce::uint32 nowMs)
{
    lastJoinTryMs = nowMs;
    const auto error = feed::joinMulticastGroup (socket, feed::multicastGroup, plan.groupInterface);
    if (error == 0)
    {
        groupPending = false;
        joinFailing.store (false);
        return;
    }

    {
        std::lock_guard<std::mutex> guard (bindErrorLock);
        joinError = feed::joinErrorText (error, plan);
    }
    joinFailing.store (true);
    joinFailures.fetch_add (1);
}

void SocketThread::run()
{
    // An exception that left the loop would end the thread without a word: it is counted and
    // written down, and the update tick starts the receiver again.
    try
    {
        receive();
    }
    catch (const std::exception& e)
    {
        threadFailures.fetch_add (1);
        eventlog::report ("feed", "The receive thread stopped: " + juce::String (e.what()));
    }
    catch (...)
    {
        threadFailures.fetch_add (1);
        eventlog::report ("feed", "The receive thread stopped on an unknown exception");
    }
    listening.store (false);
    joinFailing.store (false);
}

void SocketThread::receive()
{
    std::vector<juce::uint8> buffer (feed::maxDatagramSize);
    cacheWorker.setOnWaveformCached (onWaveformCached);
    cacheWorker.scanStaleTemporaries();
    plan = feed::listenPlanFor (settings);
    const juce::String replyAddress (feed::replyAddressFor (settings.ipAddress.toStdString()));

    while (! threadShouldExit())
    {
        auto socket = openSocket();
        if (socket != nullptr)
        {
            // A pause of this thread must not cost datagrams: ask for a larger buffer.
            const auto granted = feed::enlargeReceiveBuffer (socket->getRawSocketHandle(),
                                                             feed::wantedReceiveBufferBytes);
            receiveBufferBytes.store (granted);
            feed::reportReceiveBuffer (feed::wantedReceiveBufferBytes, granted);
        }
        const auto openedMs = clock();

        if (hello.arm (openedMs))
            helloPending = true;

        auto lastDatagramMs = openedMs;
        bool anyDatagram = false;

        for (bool firstPass = true;; firstPass = false)
        {
            auto now = clock();
            if (! firstPass && anyDatagram && now - lastDatagramMs >= silenceReopenMs)
                break;
            if (threadShouldExit())
                break;

            if (socket == nullptr)
            {
                if (now - openedMs >= socketRetryMs)
                    break;
                wait (readinessWaitMs); // nothing to wait on: pause instead of spinning
                continue;
            }

            const auto ready = socket->waitUntilReady (true, readinessWaitMs);
            if (ready == 1)
            {
                const auto received = socket->read (buffer.data(), (int) buffer.size(), false);
                if (received > 0)
                {
                    // Stamped before decoding, so the stamp times the arrival, not our work.
                    const auto arrivalMicros = feed::monotonicMicros();
                    lastDatagramMs = clock();
                    anyDatagram = true;
                    // One datagram that cannot be handled (a payload too big for the memory
                    // left, a throwing callback) is dropped; it must not end the receiver.
                    try
                    {
                        handleDatagram (buffer.data(), (size_t) received, lastDatagramMs,
                                        arrivalMicros);
                    }
                    catch (...)
                    {
                        effect.chunk.document = {};
                        datagramsFailed.fetch_add (1, std::memory_order_relaxed);
                    }
                    datagramsHandled.fetch_add (1, std::memory_order_relaxed);
                }
            }
            else if (ready < 0)
            {
                wait (readinessWaitMs); // a failed wait can return at once; do not spin on it
            }

            now = clock();

            if (groupPending && now - lastJoinTryMs >= joinRetryMs)
                joinGroup (*socket, now);

            if (helloPending.exchange (false))
            {
                const auto bytes = feed::helloDatagram();
                sendReply (*socket, replyAddress, bytes.data(), bytes.size());
            }

            sendRequests (*socket, replyAddress, now);
        }

        if (socket != nullptr)
            socket->shutdown();
    }
    listening.store (false);
    joinFailing.store (false);
}

void SocketThread::sendRequests (juce::DatagramSocket& socket, const juce::String& replyAddress,
                                 juce::uint32 nowMs)
{
    // The titles are looked at every few milliseconds, not after every datagram of a flood.
    cacheWorker.lookAfter(); // a stuck write is noticed while no deck asks anything
    const auto nowMicros = feed::monotonicMicros();
    const bool readTitles = nowMicros - lastTitleReadMicros >= titleReadSpacingMicros;
    if (readTitles)
        lastTitleReadMicros = nowMicros;

    for (int index = 0; index < (int) deckRequests.size(); ++index)
    {
        auto& deck = deckRequests[(size_t) index];
        if (readTitles)
        {
            auto title = metas->read (index).title;
            if (title != deck.title)
            {
                // A new track is asked for at its deck's next pass, whatever the back-off was.
                deck.title = std::move (title);
                deck.schedule.newTrack();
                deck.checking = false;
            }
        }

        if (! deck.checking && deck.schedule.passDue (nowMs))
        {
            if (deck.title.empty())
            {
                deck.schedule.passFinished (false); // an untitled deck is never asked for
                continue;
            }
            cacheWorker.check (index, deck.title); // the disk is looked at on the worker
            deck.checking = true;
        }

        if (! deck.checking)
            continue;

        const auto cached = cacheWorker.answer (index, deck.title);
        if (! cached)
            continue; // not answered yet: the pass ends when it is
        deck.checking = false;
        if (! *cached)
        {
            eventlog::write ("cache", "Deck " + juce::String (index + 1) + ": asked for the waveform of \""
                                          + juce::String::fromUTF8 (deck.title.c_str()) + "\"");
            const auto bytes = feed::waveformRequestDatagram (index + 1);
            sendReply (socket, replyAddress, bytes.data(), bytes.size());
        }
        deck.schedule.passFinished (! *cached);
    }
}

void SocketThread::sendReply (juce::DatagramSocket& socket, const juce::String& replyAddress,
                              const juce::uint8* bytes, size_t size)
{
    // A failed send is ignored: the hello and the requests are repeated on their own schedule.
    if (replySender)
        replySender (socket, replyAddress, feed::replyPort, bytes, (int) size);
    else
        socket.write (replyAddress, feed::replyPort, bytes, (int) size);
}

void SocketThread::handleDatagram (const juce::uint8* bytes, size_t size, juce::uint32 nowMs,
                                   int64_t arrivalMicros)
{
    feed::dispatchDatagram (bytes, size, effect, keys);

    switch (effect.kind)
    {
        case feed::DatagramEffect::Kind::deckState:
            effect.deck.arrivalMicros = arrivalMicros;
            decks->write (effect.deckIndex, effect.deck);
            break;

        case feed::DatagramEffect::Kind::trackMeta:
            metas->write (effect.deckIndex, effect.meta);
            break;

        case feed::DatagramEffect::Kind::chunk:
            // Stored by the worker; a full queue drops it, and its deck asks for it again.
            if (auto completed = largePackets.add (effect.chunk, nowMs))
                cacheWorker.store (std::move (*completed));
            effect.chunk.document = {}; // release the chunk's decoded map now
            break;

        case feed::DatagramEffect::Kind::none:
            break;
    }
}
