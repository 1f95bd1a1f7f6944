#include "WaveformCacheWorker.h"

#include "feed/FeedProtocol.h"
#include "feed/UnstoredWaveforms.h"
#include "feed/WaveformId.h"
#include "log/EventLog.h"
#include "log/Troubles.h"
#include "waveform/WaveformCacheFile.h"
#include "waveform/WaveformGeometry.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>

namespace
{
constexpr int deckCount = 4;
constexpr juce::int64 staleTemporaryMs = 10 * 60 * 1000; // far longer than any cache write

bool isInMemory (const std::string& title)
{
    const auto ids = waveformIdsForTitle (title);
    auto& memory = UnstoredWaveforms::getInstance();
    return memory.contains (ids.primary.toStdString())
           || (ids.hasAlternative() && memory.contains (ids.alternative.toStdString()));
}

juce::String quotedTitle (const std::string& text)
{
    return "\"" + juce::String::fromUTF8 (text.c_str()) + "\"";
}
} // namespace

bool isWaveformCached (const std::string& title)
{
    if (isInMemory (title))
        return true;
    const auto ids = waveformIdsForTitle (title);
    return isReadableWaveformFile (getWaveformCacheFile (ids.primary))
           || (ids.hasAlternative()
               && isReadableWaveformFile (getWaveformCacheFile (ids.alternative)));
}

struct WaveformCacheWorker::State
{
    struct Question
    {
        std::string title;
        juce::uint64 asked = 0, answered = 0, taken = 0;
        bool cached = false;
    };

    /** What a worker is doing now, so that the one who finds it stuck can take it over. */
    struct Job
    {
        enum class Kind
        {
            none,
            check,
            store,
            scan
        } kind = Kind::none;
        int deck = -1;
        std::string title;      // a check's title
        juce::uint64 asked = 0; // a check's question
        std::string identifier; // a store's file name
        UnstoredWaveforms::Bytes bytes;
    };

    struct Worker
    {
        std::thread thread;
        Job job;
        juce::uint32 busySinceMs = 0;
        bool stuck = false; // left alone on the disk; ends after its job
        bool ended = false;
    };

    std::mutex lock;
    std::condition_variable wake, ended;
    std::deque<ChunkReassembly::Completed> payloads;
    std::deque<std::pair<std::string, UnstoredWaveforms::Bytes>> keepInMemory; // taken from stuck writes
    size_t queuedBytes = 0;
    std::array<Question, deckCount> checks;
    bool scanDue = false;
    bool exitRequested = false;

    std::map<int, Worker> workers;
    int nextWorkerNumber = 0;
    juce::uint32 lastStartMs = 0;
    bool everStarted = false;

    // Titles and file names whose disk entry did not answer: they are not touched again while
    // their worker is stuck; their waveforms are asked for and kept in memory.
    std::multiset<std::string> stalledTitles, stalledIds;
    bool folderStalled = false; // too many stuck at once: nothing touches the disk

    Store store;
    WaveformCacheWorker::Check check;
    std::function<void()> onWaveformCached;
    std::atomic<juce::uint64> dropped { 0 }, failed { 0 }, startFailures { 0 }, restarts { 0 },
        stuckJobs { 0 };

    bool hasWork() const
    {
        if (scanDue || ! payloads.empty() || ! keepInMemory.empty())
            return true;
        for (const auto& c : checks)
            if (c.asked != c.taken)
                return true;
        return false;
    }

    int stuckCount() const
    {
        int n = 0;
        for (const auto& [number, w] : workers)
            n += (w.stuck && ! w.ended) ? 1 : 0;
        return n;
    }

    bool diskStalledFor (const std::string& title) const
    {
        if (folderStalled || stalledTitles.count (title) > 0)
            return true;
        const auto ids = waveformIdsForTitle (title);
        return stalledIds.count (ids.primary.toStdString()) > 0
               || stalledIds.count (ids.alternative.toStdString()) > 0;
    }

    /** [a worker, lock held] Takes the next job: questions first (a deck's request waits for
        them), then waveforms to keep in memory, the sweep, and payloads to store. */
    bool takeJob (Job& job)
    {
        for (size_t deck = 0; deck < checks.size(); ++deck)
        {
            auto& c = checks[deck];
            if (c.asked == c.taken)
                continue;
            c.taken = c.asked;
            job = {};
            job.kind = Job::Kind::check;
            job.deck = (int) deck;
            job.title = c.title;
            job.asked = c.asked;
            return true;
        }
        if (! keepInMemory.empty())
        {
            job = {};
            job.kind = Job::Kind::store;
            job.identifier = std::move (keepInMemory.front().first);
            job.bytes = std::move (keepInMemory.front().second);
            keepInMemory.pop_front();
            return true;
        }
        if (scanDue)
        {
            scanDue = false;
            if (folderStalled)
                return false;
            job = {};
            job.kind = Job::Kind::scan;
            return true;
        }
        return false;
    }

    void answer (int deck, juce::uint64 asked, bool cached)
    {
        auto& c = checks[(size_t) deck];
        if (c.asked == asked && c.answered != asked)
        {
            c.cached = cached;
            c.answered = asked;
        }
    }

    /** [a worker, lock held on entry and exit] */
    void doCheck (std::unique_lock<std::mutex>& held, const Job& job)
    {
        const bool memoryOnly = diskStalledFor (job.title);
        const auto ask = check;
        held.unlock();
        bool cached = false;
        try
        {
            cached = memoryOnly ? isInMemory (job.title) : ask (job.title);
        }
        catch (...)
        {
            failed.fetch_add (1);
        }
        held.lock();
        answer (job.deck, job.asked, cached);
    }

    /** [a worker, lock held on entry and exit] Decodes a payload and stores it, or keeps it in
        memory when its file did not answer before. */
    void doStore (std::unique_lock<std::mutex>& held, int number, ChunkReassembly::Completed& completed)
    {
        held.unlock();
        std::string identifier;
        UnstoredWaveforms::Bytes bytes;
        if (completed.kind == feed::ChunkKind::largeChunk)
        {
            identifier = std::move (completed.identifier); // the payload is the cache file itself
            bytes = std::make_shared<const std::vector<juce::uint8>> (std::move (completed.payload));
        }
        else
        {
            // A map whose "Hash" names the file and whose "Data" is its content.
            msgpack11::MsgPack::binary data;
            if (! feed::decodeWaveformPayload (completed.payload.data(), completed.payload.size(),
                                               identifier, data))
            {
                eventlog::write ("cache", "A waveform payload that does not decode was dropped");
                held.lock();
                return;
            }
            completed.payload = {};
            bytes = std::make_shared<const std::vector<juce::uint8>> (std::move (data));
        }
        eventlog::write ("cache", "Received the waveform " + juce::String (identifier) + " ("
                                      + juce::String ((juce::int64) bytes->size()) + " bytes)");
        held.lock();

        auto& me = workers[number];
        me.job.identifier = identifier;
        me.job.bytes = bytes;
        const bool memoryOnly = folderStalled || stalledIds.count (identifier) > 0;
        const auto write = store;
        const auto cachedCallback = onWaveformCached;
        held.unlock();

        if (memoryOnly)
            keep (identifier, bytes, "its cache file did not answer before");
        else
        {
            std::string why;
            const auto result = write (identifier, bytes->data(), bytes->size(), &why);
            if (result == CacheWriteResult::written)
            {
                eventlog::write ("cache", "Stored the waveform " + juce::String (identifier));
                if (cachedCallback)
                    cachedCallback();
            }
            else if (result == CacheWriteResult::blocked || result == CacheWriteResult::failed)
                keep (identifier, bytes, why.empty() ? "the cache folder cannot be written" : why);
        }
        held.lock();
    }

    /** Drawn from memory for the rest of the session rather than black and asked for all
        night; said once, so that the crew can clear the cache folder. */
    static void keep (const std::string& identifier, const UnstoredWaveforms::Bytes& bytes,
                      const std::string& why)
    {
        auto& memory = UnstoredWaveforms::getInstance();
        const bool readable = isReadableWaveform (bytes->data(), bytes->size());
        if (memory.firstReportFor (identifier))
            eventlog::report ("cache", "Cannot store the waveform " + juce::String (identifier) + ": "
                                           + juce::String::fromUTF8 (why.c_str())
                                           + (readable ? "; it is kept in memory for this session" : ""));
        if (readable)
            memory.add (identifier, bytes);
    }

    void run (int number)
    {
        std::unique_lock<std::mutex> held (lock);
        while (! exitRequested && ! workers[number].stuck)
        {
            Job job;
            ChunkReassembly::Completed payload;
            bool havePayload = false;
            if (! takeJob (job))
            {
                if (payloads.empty())
                {
                    wake.wait_for (held, std::chrono::milliseconds (500));
                    continue;
                }
                payload = std::move (payloads.front());
                payloads.pop_front();
                queuedBytes -= payload.payload.size();
                havePayload = true;
                job.kind = Job::Kind::store;
            }

            auto& me = workers[number];
            me.job = job;
            me.busySinceMs = juce::Time::getMillisecondCounter();

            try
            {
                if (job.kind == Job::Kind::check)
                    doCheck (held, job);
                else if (job.kind == Job::Kind::store && havePayload)
                    doStore (held, number, payload);
                else if (job.kind == Job::Kind::store)
                {
                    held.unlock();
                    keep (job.identifier, job.bytes, "its cache file did not answer");
                    held.lock();
                }
                else if (job.kind == Job::Kind::scan)
                {
                    held.unlock();
                    removeStaleCacheTemporaries (staleTemporaryMs);
                    held.lock();
                }
            }
            catch (...)
            {
                if (! held.owns_lock())
                    held.lock();
                failed.fetch_add (1); // a payload is lost and asked for again
            }

            auto& after = workers[number];
            if (after.stuck)
                recovered (after.job);
            after.job = {};
        }
    }

    /** [lock held] A stuck job finished after all: its title and file may be touched again, and
        the folder answers once fewer than two are stuck. */
    void recovered (const Job& job)
    {
        const auto forget = [] (std::multiset<std::string>& set, const std::string& item)
        {
            if (auto it = set.find (item); it != set.end())
                set.erase (it);
        };
        if (job.kind == Job::Kind::check)
        {
            forget (stalledTitles, job.title);
            const auto ids = waveformIdsForTitle (job.title);
            forget (stalledIds, ids.primary.toStdString());
            if (ids.hasAlternative())
                forget (stalledIds, ids.alternative.toStdString());
        }
        else if (! job.identifier.empty())
            forget (stalledIds, job.identifier);
        eventlog::write ("cache", "A cache file access that did not answer has ended");
    }

    /** [any caller, lock held] Leaves workers stuck on one job, starts one when none is left to
        work, forgets those that have ended, and says when the folder stops or starts answering. */
    void lookAfterWorkers (const std::shared_ptr<State>& self, juce::uint32 now)
    {
        int working = 0;
        bool leftOne = false;
        for (auto it = workers.begin(); it != workers.end();)
        {
            auto& w = it->second;
            if (w.ended)
            {
                if (w.thread.joinable())
                    w.thread.join(); // it has returned: this does not wait
                it = workers.erase (it);
                continue;
            }
            if (! w.stuck && w.job.kind != Job::Kind::none && now - w.busySinceMs > maxJobMs)
            {
                leaveStuck (w);
                leftOne = true;
            }
            working += w.stuck ? 0 : 1;
            ++it;
        }

        const int stuck = stuckCount();
        const bool stalledNow = stuck >= folderStalledAfterStuck;
        if (stalledNow != folderStalled)
        {
            folderStalled = stalledNow;
            if (stalledNow)
                troubles::raise ("cache", "Cache folder not responding");
            else
                troubles::clear ("cache");
        }

        if (working > 0 || exitRequested || stuck >= maxStuckWorkers)
            return;
        if (everStarted && ! leftOne)
        {
            // Ended unexpectedly, or could not start: not tried again at every call.
            if (now - lastStartMs < restartSpacingMs)
                return;
            restarts.fetch_add (1);
            eventlog::write ("cache", "Starting the cache worker again");
        }
        startWorker (self, now);
    }

    void leaveStuck (Worker& w)
    {
        w.stuck = true; // its job waits for the disk; the others go to a new worker
        w.thread.detach();
        stuckJobs.fetch_add (1);
        auto& job = w.job;
        if (job.kind == Job::Kind::check)
        {
            stalledTitles.insert (job.title);
            const auto ids = waveformIdsForTitle (job.title);
            stalledIds.insert (ids.primary.toStdString());
            if (ids.hasAlternative())
                stalledIds.insert (ids.alternative.toStdString());
            // Asked for now, and kept in memory when it arrives.
            answer (job.deck, job.asked, false);
            eventlog::write ("cache", "Deck " + juce::String (job.deck + 1) + ": the cache file of "
                                          + quotedTitle (job.title) + " did not answer within "
                                          + juce::String ((int) maxJobMs / 1000)
                                          + " s: its waveform is asked for and kept in memory");
        }
        else if (job.kind == Job::Kind::store && ! job.identifier.empty())
        {
            stalledIds.insert (job.identifier);
            if (job.bytes != nullptr)
                keepInMemory.emplace_back (job.identifier, job.bytes);
            eventlog::write ("cache", "Writing the waveform " + juce::String (job.identifier)
                                          + " did not finish within "
                                          + juce::String ((int) maxJobMs / 1000) + " s: it is kept in memory");
        }
        else
            eventlog::write ("cache", juce::String (job.kind == Job::Kind::scan ? "Sweeping the cache folder"
                                                                                : "A cache job")
                                          + " did not finish within " + juce::String ((int) maxJobMs / 1000) + " s");
        wake.notify_all();
    }

    void startWorker (const std::shared_ptr<State>& self, juce::uint32 now)
    {
        const int number = nextWorkerNumber++;
        lastStartMs = now;
        everStarted = true;
        try
        {
            workers[number].thread = std::thread ([self, number] { self->workerMain (number); });
            troubles::clear ("cache-start");
        }
        catch (const std::exception& e)
        {
            // No thread to spare now: tried again a second later; the questions wait.
            workers.erase (number);
            startFailures.fetch_add (1);
            eventlog::report ("cache", "The cache worker could not be started: " + juce::String (e.what())
                                           + " (tried again in a second)");
            troubles::raise ("cache-start", "Cache worker not running");
        }
    }

    void workerMain (int number)
    {
        ::pthread_setname_np (::pthread_self(), "Cache writer");
        try
        {
            run (number);
        }
        catch (...)
        {
            failed.fetch_add (1);
            eventlog::write ("cache", "The cache worker stopped on an exception");
        }
        const std::lock_guard<std::mutex> guard (lock);
        workers[number].ended = true;
        ended.notify_all();
    }
};

WaveformCacheWorker::WaveformCacheWorker()
    : state (std::make_shared<State>())
{
    state->store = [] (const std::string& id, const void* data, size_t size, std::string* why)
    { return writeWaveformCacheFile (id, data, size, why); };
    state->check = isWaveformCached;
    lookAfter();
}

WaveformCacheWorker::~WaveformCacheWorker()
{
    std::unique_lock<std::mutex> held (state->lock);
    state->exitRequested = true;
    state->wake.notify_all();
    const auto allDone = [this]
    {
        for (auto& [n, w] : state->workers)
            if (! w.stuck && ! w.ended)
                return false;
        return true;
    };
    state->ended.wait_for (held, std::chrono::milliseconds (stopWaitMs), allDone);

    // A worker stuck on the disk keeps the shared state alive and ends by itself, if ever.
    for (auto& [n, w] : state->workers)
        if (w.thread.joinable())
        {
            if (w.ended)
                w.thread.join();
            else
                w.thread.detach();
        }
}

void WaveformCacheWorker::lookAfter()
{
    const std::lock_guard<std::mutex> guard (state->lock);
    state->lookAfterWorkers (state, juce::Time::getMillisecondCounter());
}

bool WaveformCacheWorker::store (ChunkReassembly::Completed&& completed)
{
    const std::lock_guard<std::mutex> guard (state->lock);
    state->lookAfterWorkers (state, juce::Time::getMillisecondCounter());
    const auto size = completed.payload.size();
    if (state->payloads.size() >= maxQueuedPayloads
        || (! state->payloads.empty() && state->queuedBytes + size > maxQueuedBytes))
    {
        state->dropped.fetch_add (1);
        eventlog::write ("cache", "A waveform payload was dropped: " + juce::String ((int) maxQueuedPayloads)
                                      + " wait to be stored already (it is asked for again)");
        return false;
    }
    state->queuedBytes += size;
    state->payloads.push_back (std::move (completed));
    state->wake.notify_all();
    return true;
}

void WaveformCacheWorker::check (int deckIndex, const std::string& title)
{
    if (deckIndex < 0 || deckIndex >= deckCount)
        return;
    const std::lock_guard<std::mutex> guard (state->lock);
    state->lookAfterWorkers (state, juce::Time::getMillisecondCounter());
    auto& c = state->checks[(size_t) deckIndex];
    c.title = title;
    ++c.asked;
    state->wake.notify_all();
}

std::optional<bool> WaveformCacheWorker::answer (int deckIndex, const std::string& title)
{
    if (deckIndex < 0 || deckIndex >= deckCount)
        return std::nullopt;
    const std::lock_guard<std::mutex> guard (state->lock);
    state->lookAfterWorkers (state, juce::Time::getMillisecondCounter());
    const auto& c = state->checks[(size_t) deckIndex];
    if (c.asked == 0 || c.answered != c.asked || c.title != title)
        return std::nullopt;
    return c.cached;
}

void WaveformCacheWorker::scanStaleTemporaries()
{
    const std::lock_guard<std::mutex> guard (state->lock);
    state->lookAfterWorkers (state, juce::Time::getMillisecondCounter());
    state->scanDue = true;
    state->wake.notify_all();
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

void WaveformCacheWorker::setCheck (Check newCheck)
{
    const std::lock_guard<std::mutex> guard (state->lock);
    state->check = std::move (newCheck);
}

juce::uint64 WaveformCacheWorker::payloadsDropped() const
{
    return state->dropped.load();
}

juce::uint64 WaveformCacheWorker::jobsFailed() const
{
    return state->failed.load();
}

juce::uint64 WaveformCacheWorker::startFailures() const
{
    return state->startFailures.load();
}

juce::uint64 WaveformCacheWorker::workerRestarts() const
{
    return state->restarts.load();
}

juce::uint64 WaveformCacheWorker::stuckJobs() const
{
    return state->stuckJobs.load();
}

bool WaveformCacheWorker::folderResponding() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return ! state->folderStalled;
}
