#include "SocketThread.h"

#include "feed/MonotonicClock.h"
#include "feed/WaveformCacheWriter.h"
#include "feed/WaveformId.h"
#include "waveform/WaveformCacheFile.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>

namespace
{
constexpr int readinessWaitMs = 50;
constexpr juce::uint32 silenceReopenMs = 2001; // reopen after more than 2 s without traffic
constexpr juce::uint32 socketRetryMs = 1000;   // without a bound socket, retry this often
const char* const multicastGroup = "239.0.0.1";
constexpr juce::int64 staleTemporaryMs = 10 * 60 * 1000; // far longer than any cache write
} // namespace

std::vector<int> decksMissingWaveform (const MetaRecords& metas)
{
    std::vector<int> missing;
    for (int index = 0; index < MetaRecords::size; ++index)
    {
        const auto title = metas.read (index).title;
        if (title.empty())
            continue;
        if (! findWaveformCacheFile (waveformIdsForTitle (title)).existsAsFile())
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

void SocketThread::bindFailed (int error)
{
    {
        const auto text = error != 0 ? std::generic_category().message (error)
                                     : std::string ("the address or port is not usable");
        std::lock_guard<std::mutex> guard (bindErrorLock);
        bindError = juce::String (juce::CharPointer_UTF8 (text.c_str()));
    }
    listening.store (false);
    bindFailures.fetch_add (1);
}

std::unique_ptr<juce::DatagramSocket> SocketThread::openSocket()
{
    errno = 0;
    auto socket = std::make_unique<juce::DatagramSocket> (true); // broadcast sending enabled
    if (socket->getRawSocketHandle() < 0)
    {
        bindFailed (errno);
        return nullptr;
    }

    // Programs started from this one must not inherit the feed socket.
    ::fcntl (socket->getRawSocketHandle(), F_SETFD, FD_CLOEXEC);

    // An unbound socket would never receive anything: treat it like no socket and retry.
    errno = 0;
    if (! socket->bindToPort ((int) settings.port, settings.ipAddress))
    {
        bindFailed (errno); // what bind() said, read before anything else can change it
        return nullptr;
    }
    listening.store (true);

    if (settings.listenMulticast)
        socket->joinMulticast (multicastGroup); // a failed join is ignored

    return socket;
}

void SocketThread::run()
{
    std::vector<juce::uint8> buffer (feed::maxDatagramSize);
    removeStaleCacheTemporaries (staleTemporaryMs);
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
                    handleDatagram (buffer.data(), (size_t) received, lastDatagramMs,
                                    arrivalMicros);
                    datagramsHandled.fetch_add (1, std::memory_order_relaxed);
                }
            }
            else if (ready < 0)
            {
                wait (readinessWaitMs); // a failed wait can return at once; do not spin on it
            }

            now = clock();

            if (helloPending.exchange (false))
            {
                const auto bytes = feed::helloDatagram();
                socket->write (replyAddress, feed::replyPort, bytes.data(), (int) bytes.size());
            }

            if (requests.passDue (now))
                sendRequests (*socket, replyAddress);
        }

        if (socket != nullptr)
            socket->shutdown();
    }
    listening.store (false);
}

void SocketThread::sendRequests (juce::DatagramSocket& socket, const juce::String& replyAddress)
{
    const auto missing = decksMissingWaveform (*metas);
    for (const auto deck : missing)
    {
        const auto bytes = feed::waveformRequestDatagram (deck);
        socket.write (replyAddress, feed::replyPort, bytes.data(), (int) bytes.size());
    }
    requests.passFinished (! missing.empty());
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
