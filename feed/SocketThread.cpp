#include "SocketThread.h"

#include "feed/MonotonicClock.h"
#include "feed/WaveformCacheWriter.h"
#include "feed/WaveformId.h"
#include "waveform/WaveformCacheFile.h"
#include "waveform/WaveformGeometry.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace
{
constexpr int readinessWaitMs = 50;
constexpr juce::uint32 silenceReopenMs = 2001; // reopen after more than 2 s without traffic
constexpr juce::uint32 socketRetryMs = 1000;   // without a bound socket, retry this often
constexpr juce::uint32 joinRetryMs = 1000;     // without the group, retry this often
constexpr juce::int64 staleTemporaryMs = 10 * 60 * 1000; // far longer than any cache write

/** Joins the feed's group on the interface that has `interfaceAddress` (an IPv4 address of this
    machine), or on the one the system routes the group to when it is empty. Returns 0 or the
    system's error number. */
int joinFeedGroup (int handle, const juce::String& interfaceAddress)
{
    ip_mreq request {};
    if (::inet_pton (AF_INET, feed::multicastGroup, &request.imr_multiaddr) != 1)
        return EINVAL;

    request.imr_interface.s_addr = htonl (INADDR_ANY);
    if (interfaceAddress.isNotEmpty()
        && ::inet_pton (AF_INET, interfaceAddress.toRawUTF8(), &request.imr_interface) != 1)
        request.imr_interface.s_addr = htonl (INADDR_ANY);

    if (::setsockopt (handle, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof (request)) == 0)
        return 0;
    return errno != 0 ? errno : EINVAL;
}
} // namespace

std::vector<int> decksMissingWaveform (const MetaRecords& metas)
{
    std::vector<int> missing;
    for (int index = 0; index < MetaRecords::size; ++index)
    {
        const auto title = metas.read (index).title;
        if (title.empty())
            continue;
        // A file that cannot be read (an empty payload, junk) counts as missing: it is asked
        // for again, and a readable payload replaces it.
        const auto ids = waveformIdsForTitle (title);
        const bool cached = isReadableWaveformFile (getWaveformCacheFile (ids.primary))
                            || (ids.hasAlternative()
                                && isReadableWaveformFile (getWaveformCacheFile (ids.alternative)));
        if (! cached)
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

    errno = 0;
    auto socket = std::make_unique<juce::DatagramSocket> (true); // broadcast sending enabled
    if (socket->getRawSocketHandle() < 0)
    {
        bindFailed (feed::bindErrorText (errno));
        return nullptr;
    }

    // Programs started from this one must not inherit the feed socket.
    ::fcntl (socket->getRawSocketHandle(), F_SETFD, FD_CLOEXEC);

    // The framework makes every socket's address reusable; a unicast port must be ours alone, so
    // that a second program on it is told so instead of silently taking part of the feed.
    socket->setEnablePortReuse (plan.sharesPort());

    // An unbound socket would never receive anything: treat it like no socket and retry.
    errno = 0;
    if (! socket->bindToPort (plan.port, plan.bindAddress))
    {
        bindFailed (feed::bindErrorText (errno)); // read before anything else can change errno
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
    errno = 0;
    const auto error = joinFeedGroup (socket.getRawSocketHandle(), plan.groupInterface);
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
    std::vector<juce::uint8> buffer (feed::maxDatagramSize);
    removeStaleCacheTemporaries (staleTemporaryMs);
    plan = feed::listenPlanFor (settings);
    const juce::String replyAddress (feed::replyAddressFor (settings.ipAddress.toStdString()));

    while (! threadShouldExit())
    {
        auto socket = openSocket();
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

            if (requests.passDue (now))
                sendRequests (*socket, replyAddress);
        }

        if (socket != nullptr)
            socket->shutdown();
    }
    listening.store (false);
    joinFailing.store (false);
}

void SocketThread::sendRequests (juce::DatagramSocket& socket, const juce::String& replyAddress)
{
    const auto missing = decksMissingWaveform (*metas);
    for (const auto deck : missing)
    {
        const auto bytes = feed::waveformRequestDatagram (deck);
        sendReply (socket, replyAddress, bytes.data(), bytes.size());
    }
    requests.passFinished (! missing.empty());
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
    feed::dispatchDatagram (bytes, size, effect);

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
            if (auto completed = largePackets.add (effect.chunk, nowMs))
                storePayload (*completed);
            effect.chunk.document = {}; // release the chunk's decoded map now
            break;

        case feed::DatagramEffect::Kind::none:
            break;
    }
}

void SocketThread::storePayload (ChunkReassembly::Completed& completed)
{
    auto result = CacheWriteResult::failed;

    if (completed.kind == feed::ChunkKind::largeChunk)
    {
        // The payload is the cache file itself.
        result = writeWaveformCacheFile (completed.identifier, completed.payload.data(),
                                         completed.payload.size());
    }
    else
    {
        // The payload is a map whose "Hash" names the file and whose "Data" is its content.
        std::string identifier;
        msgpack11::MsgPack::binary data;
        if (! feed::decodeWaveformPayload (completed.payload.data(), completed.payload.size(),
                                           identifier, data))
            return;
        result = writeWaveformCacheFile (identifier, data.data(), data.size());
    }

    if (result == CacheWriteResult::written && onWaveformCached)
        onWaveformCached();
}
