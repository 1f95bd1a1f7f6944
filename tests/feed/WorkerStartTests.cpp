// Worker threads that cannot be started (the preloaded shim refuses every new thread while a
// flag file exists): nothing is marked working that is not, the failure never reaches the
// caller, it is counted and shown, and the start is tried again once threads can be made.

#include "feed/WaveformCacheWorker.h"
#include "log/Troubles.h"
#include "waveform/WaveformGeometryLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
struct NoThreads
{
    juce::File flag { juce::String (std::getenv ("ZV_NO_THREADS_FILE")) };

    NoThreads() { flag.replaceWithText ("no threads\n"); }
    void end() { flag.deleteFile(); }
    ~NoThreads() { end(); }
};

template <typename Done>
bool waitFor (Done done, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (done())
            return true;
        juce::Thread::sleep (20);
    }
    return false;
}

bool showing (const juce::String& text)
{
    for (const auto& t : troubles::current())
        if (t == text)
            return true;
    return false;
}
} // namespace

class WorkerStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (std::getenv ("ZV_NO_THREADS_FILE"), nullptr) << "run through ctest: the shim is preloaded there";
    }
};

TEST_F (WorkerStart, TheCacheWorkerIsStartedOnceThreadsCanBeMade)
{
    std::unique_ptr<WaveformCacheWorker> worker;
    {
        NoThreads none;
        ASSERT_NO_THROW (worker = std::make_unique<WaveformCacheWorker>());
        ASSERT_NO_THROW (worker->check (0, "A track"));
        EXPECT_GE (worker->startFailures(), 1u);
        EXPECT_TRUE (showing ("Cache worker not running"));
        juce::Thread::sleep ((int) WaveformCacheWorker::restartSpacingMs + 100);
        worker->lookAfter(); // tried again, and refused again
        EXPECT_GE (worker->startFailures(), 2u);
        EXPECT_FALSE (worker->answer (0, "A track").has_value());
    }

    EXPECT_TRUE (waitFor ([&]
                          {
                              worker->lookAfter();
                              return worker->answer (0, "A track") == std::optional<bool> (false);
                          }))
        << "the question was never answered once threads could be made";
    EXPECT_FALSE (showing ("Cache worker not running"));
}

TEST_F (WorkerStart, TheWaveformLoaderIsStartedOnceThreadsCanBeMade)
{
    std::unique_ptr<WaveformGeometryLoader> loader;
    std::atomic<int> builds { 0 };
    const WaveformIds ids { "00000000000000000000000000000001", "00000000000000000000000000000001" };
    {
        NoThreads none;
        ASSERT_NO_THROW (loader = std::make_unique<WaveformGeometryLoader>());
        loader->setBuild ([&] (const WaveformIds&, WaveformGeometry&)
                          {
                              ++builds;
                              return true;
                          });
        EXPECT_EQ (loader->getStartFailureCount(), 1);
        juce::Thread::sleep ((int) WaveformGeometryLoader::restartSpacingMs + 100);
        SharedWaveformGeometry none_;
        ASSERT_NO_THROW (none_ = loader->request (ids)) << "the failed start reached the caller";
        EXPECT_EQ (none_, nullptr);
        EXPECT_EQ (loader->getStartFailureCount(), 2);
        EXPECT_TRUE (showing ("Waveform loader not running"));
    }

    EXPECT_TRUE (waitFor ([&] { return loader->request (ids) != nullptr; }))
        << "the waveform was never built once threads could be made";
    EXPECT_EQ (builds.load(), 1);
    EXPECT_FALSE (showing ("Waveform loader not running"));
}
