#include "WaveformCacheWorker.h"

#include "feed/FeedProtocol.h"
#include "feed/UnstoredWaveforms.h"
#include "feed/WaveformId.h"
#include "main/ThreadName.h"
#include "waveform/WaveformCacheFile.h"
#include "waveform/WaveformGeometry.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

namespace
{
constexpr int deckCount = 4;
constexpr juce::int64 staleTemporaryMs = 10 * 60 * 1000; // far longer than any cache write
} // namespace

bool isWaveformCached (const std::string& title)
{
    const auto ids = waveformIdsForTitle (title);
    auto& memory = UnstoredWaveforms::getInstance();
    if (memory.contains (ids.primary.toStdString())
        || (ids.hasAlternative() && memory.contains (ids.alternative.toStdString())))
        return true;
    return isReadableWaveformFile (getWaveformCacheFile (ids.primary))
           || (ids.hasAlternative()
               && isReadableWaveformFile (getWaveformCacheFile (ids.alternative)));
}

struct WaveformCacheWorker::State
{
    struct Check
    {
        std::string title;
        juce::uint64 asked = 0, answered = 0;
        bool cached = false;
    };

    std::mutex lock;
    std::condition_variable wake, ended;
    std::deque<ChunkReassembly::Completed> payloads;
    size_t queuedBytes = 0;
    std::array<Check, deckCount> checks;
    bool scanDue = false;
    bool exitRequested = false;
    bool running = false;

    Store store;
    std::function<void()> onWaveformCached;
    std::atomic<juce::uint64> dropped { 0 }, failed { 0 };

    bool hasWork() const
    {
        if (scanDue || ! payloads.empty())
            return true;
        for (const auto& c : checks)
            if (c.asked != c.answered)
                return true;
        return false;
    }

    void answerChecks (std::unique_lock<std::mutex>& held)
    {
        for (size_t deck = 0; deck < checks.size(); ++deck)
        {
            if (checks[deck].asked == checks[deck].answered)
                continue;
            const auto title = checks[deck].title;
            const auto asked = checks[deck].asked;

            held.unlock();
            bool cached = false;
            try
            {
                cached = isWaveformCached (title);
            }
            catch (...)
            {
                failed.fetch_add (1);
            }
            held.lock();

            if (checks[deck].asked == asked)
            {
                checks[deck].cached = cached;
                checks[deck].answered = asked;
            }
        }
    }

    void storePayload (ChunkReassembly::Completed& completed, const Store& write,
                       const std::function<void()>& cachedCallback)
    {
        std::string identifier;
        std::vector<juce::uint8> bytes;
        if (completed.kind == feed::ChunkKind::largeChunk)
        {
            identifier = std::move (completed.identifier); // the payload is the cache file itself
            bytes = std::move (completed.payload);
        }
        else
        {
            // A map whose "Hash" names the file and whose "Data" is its content.
            msgpack11::MsgPack::binary data;
            if (! feed::decodeWaveformPayload (completed.payload.data(), completed.payload.size(),
                                               identifier, data))
                return;
            completed.payload = {};
            bytes = std::move (data);
        }

        std::string why;
        const auto result = write (identifier, bytes.data(), bytes.size(), &why);
        if (result == CacheWriteResult::written)
        {
            if (cachedCallback)
                cachedCallback();
            return;
        }
        if (result != CacheWriteResult::blocked && result != CacheWriteResult::failed)
            return;

        // Drawn from memory for the rest of the session rather than black and asked for all
        // night; said once, so that the crew can clear the cache folder.
        auto& memory = UnstoredWaveforms::getInstance();
        const bool keep = isReadableWaveform (bytes.data(), bytes.size());
        if (memory.firstReportFor (identifier))
            std::fprintf (stderr, "Cannot store the waveform %s: %s%s\n", identifier.c_str(),
                          why.empty() ? "the cache folder cannot be written" : why.c_str(),
                          keep ? "; it is kept in memory for this session" : "");
        if (keep)
            memory.add (identifier,
                        std::make_shared<const std::vector<juce::uint8>> (std::move (bytes)));
    }

    void run()
    {
        std::unique_lock<std::mutex> held (lock);
        while (! exitRequested)
        {
            wake.wait (held, [this] { return exitRequested || hasWork(); });
            if (exitRequested)
                break;

            answerChecks (held); // quick, and a deck's request waits for them

            if (scanDue)
            {
                scanDue = false;
                held.unlock();
                try
                {
                    removeStaleCacheTemporaries (staleTemporaryMs);
                }
                catch (...)
                {
                    failed.fetch_add (1);
                }
                held.lock();
            }

            if (! payloads.empty())
            {
                auto job = std::move (payloads.front());
                payloads.pop_front();
                queuedBytes -= job.payload.size();
                const auto write = store;
                const auto callback = onWaveformCached;

                held.unlock();
                try
                {
                    storePayload (job, write, callback);
                }
                catch (...)
                {
                    failed.fetch_add (1); // this payload is lost and asked for again
                }
                held.lock();
            }
        }
    }
};

WaveformCacheWorker::WaveformCacheWorker()
    : state (std::make_shared<State>())
{
    state->store = [] (const std::string& id, const void* data, size_t size, std::string* why)
    { return writeWaveformCacheFile (id, data, size, why); };
    ensureRunning();
}

WaveformCacheWorker::~WaveformCacheWorker()
{
    std::unique_lock<std::mutex> held (state->lock);
    state->exitRequested = true;
    state->wake.notify_all();
    const bool stopped = state->ended.wait_for (held, std::chrono::milliseconds (stopWaitMs),
                                                [this] { return ! state->running; });
    held.unlock();

    // A worker stuck on the disk keeps the shared state alive and ends by itself, if ever.
    if (stopped)
        thread.join();
    else
        thread.detach();
}

void WaveformCacheWorker::ensureRunning()
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        if (state->running || state->exitRequested)
            return;
        state->running = true;
    }

    if (thread.joinable())
        thread.join(); // it has ended: its top level caught what escaped

    thread = std::thread (
        [shared = state]
        {
            nameThisThread ("Cache writer");
            try
            {
                shared->run();
            }
            catch (...)
            {
                shared->failed.fetch_add (1);
            }
            const std::lock_guard<std::mutex> guard (shared->lock);
            shared->running = false;
            shared->ended.notify_all();
        });
}

bool WaveformCacheWorker::store (ChunkReassembly::Completed&& completed)
{
    ensureRunning();
    const std::lock_guard<std::mutex> guard (state->lock);
    const auto size = completed.payload.size();
    if (state->payloads.size() >= maxQueuedPayloads
        || (! state->payloads.empty() && state->queuedBytes + size > maxQueuedBytes))
    {
        state->dropped.fetch_add (1);
        return false;
    }
    state->queuedBytes += size;
    state->payloads.push_back (std::move (completed));
    state->wake.notify_one();
    return true;
}

void WaveformCacheWorker::check (int deckIndex, const std::string& title)
{
    if (deckIndex < 0 || deckIndex >= deckCount)
        return;
    ensureRunning();
    const std::lock_guard<std::mutex> guard (state->lock);
    auto& c = state->checks[(size_t) deckIndex];
    c.title = title;
    ++c.asked;
    state->wake.notify_one();
}

std::optional<bool> WaveformCacheWorker::answer (int deckIndex, const std::string& title)
{
    if (deckIndex < 0 || deckIndex >= deckCount)
        return std::nullopt;
    const std::lock_guard<std::mutex> guard (state->lock);
    const auto& c = state->checks[(size_t) deckIndex];
    if (c.asked == 0 || c.answered != c.asked || c.title != title)
        return std::nullopt;
    return c.cached;
}

void WaveformCacheWorker::scanStaleTemporaries()
{
    ensureRunning();
    const std::lock_guard<std::mutex> guard (state->lock);
    state->scanDue = true;
    state->wake.notify_one();
}

void WaveformCacheWorker::setOnWaveformCached (std::function<void()> callback)
{
    const std::lock_guard<std::mutex> guard (state->lock);
    state->onWaveformCached = std::move (callback);
}

void WaveformCacheWorker::setStore (Store newStore)
{
    const std::lock_guard<std::mutex> guard (state->lock);
    state->store = std::move (newStore);
}

juce::uint64 WaveformCacheWorker::payloadsDropped() const
{
    return state->dropped.load();
}

juce::uint64 WaveformCacheWorker::jobsFailed() const
{
    return state->failed.load();
}
