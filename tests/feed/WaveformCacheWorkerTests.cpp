// The cache worker on a disk that stops answering: a question or a write that never returns
// holds up only its own title, and a folder where nothing answers is said in the header.

#include "feed/UnstoredWaveforms.h"
#include "feed/WaveformCacheWorker.h"
#include "feed/WaveformId.h"
#include "log/Troubles.h"
#include "../waveform/CacheFileWriter.h"

#include "WaveformCacheWorkerTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace
{
using namespace cacheworkertest;

/** A disk that does not answer until opened: every call that enters waits. */
struct Gate
{
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::atomic<int> waiting { 0 };

    void pass()
    {
        ++waiting;
        std::unique_lock<std::mutex> held (lock);
        changed.wait (held, [this] { return open; });
        --waiting;
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            open = true;
        }
        changed.notify_all();
    }
};

} // namespace

TEST (WaveformCacheWorker, OneStuckQuestionHoldsUpOnlyItsOwnTitle)
{
    UnstoredWaveforms::getInstance().clear();
    Gate gate;
    std::atomic<int> stores { 0 };
    WaveformCacheWorker worker;
    worker.setCheck ([&] (const std::string& title)
                     {
                         if (title == "Stalled")
                             gate.pass(); // its file's open never returns
                         return isWaveformCached (title);
                     });
    worker.setStore ([&] (const std::string& id, const void* data, size_t size, std::string* why)
                     {
                         ++stores;
                         return writeWaveformCacheFile (id, data, size, why);
                     });

    worker.check (0, "Stalled");
    ASSERT_TRUE (pollUntil (worker, [&] { return gate.waiting == 1; }));
    worker.check (1, "Deck two");
    worker.check (2, "Deck three");

    EXPECT_TRUE (pollUntil (worker, [&] { return worker.answer (1, "Deck two") && worker.answer (2, "Deck three"); }))
        << "the other decks waited for the stuck question";
    EXPECT_EQ (worker.answer (1, "Deck two"), std::optional<bool> (false));

    // The stuck deck is told "not cached", so its waveform is asked for...
    EXPECT_TRUE (pollUntil (worker, [&] { return worker.answer (0, "Stalled").has_value(); }));
    EXPECT_EQ (worker.answer (0, "Stalled"), std::optional<bool> (false));
    EXPECT_EQ (worker.stuckJobs(), 1u);
    EXPECT_TRUE (worker.folderResponding()) << "one file is not the folder";

    // ... and kept in memory when it arrives, never written where the disk does not answer.
    ASSERT_TRUE (worker.store (payloadFor ("Stalled")));
    ASSERT_TRUE (worker.store (payloadFor ("Deck two")));
    EXPECT_TRUE (pollUntil (worker, [&] { return inMemory ("Stalled") && stores == 1; }));
    EXPECT_FALSE (inMemory ("Deck two"));
    worker.check (0, "Stalled");
    EXPECT_TRUE (pollUntil (worker, [&] { return worker.answer (0, "Stalled") == std::optional<bool> (true); }));

    gate.release();
    EXPECT_TRUE (pollUntil (worker, [&] { return gate.waiting == 0; }));
}

TEST (WaveformCacheWorker, AFolderWhereNothingAnswersIsSaidAndTheDecksGoOnFromMemory)
{
    UnstoredWaveforms::getInstance().clear();
    Gate gate;
    WaveformCacheWorker worker;
    worker.setCheck ([&] (const std::string& title)
                     {
                         gate.pass();
                         return isWaveformCached (title);
                     });
    worker.setStore ([&] (const std::string&, const void*, size_t, std::string*)
                     {
                         gate.pass();
                         return CacheWriteResult::written;
                     });

    for (int deck = 0; deck < 4; ++deck)
        worker.check (deck, "Track " + std::to_string (deck));

    EXPECT_TRUE (pollUntil (worker, [&] { return ! worker.folderResponding(); }));
    EXPECT_EQ (troubles::summary(), "Cache folder not responding");
    EXPECT_TRUE (pollUntil (worker, [&]
                            {
                                for (int deck = 0; deck < 4; ++deck)
                                    if (worker.answer (deck, "Track " + std::to_string (deck)) != std::optional<bool> (false))
                                        return false;
                                return true;
                            }))
        << "a deck was never told to ask for its waveform";
    EXPECT_LE (gate.waiting.load(), WaveformCacheWorker::maxStuckWorkers);

    ASSERT_TRUE (worker.store (payloadFor ("Track 3")));
    EXPECT_TRUE (pollUntil (worker, [&] { return inMemory ("Track 3"); }));

    // The disk answers again: the stuck ones return and the header calms down.
    gate.release();
    EXPECT_TRUE (pollUntil (worker, [&] { return worker.folderResponding(); }));
    EXPECT_EQ (troubles::summary(), "");
}
