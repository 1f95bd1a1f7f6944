// Geometry built off the message thread, once per track, bounded in size; shared by a deck's view
// and the compositor.

#include "CacheFileWriter.h"
#include "TestEnvironment.h"

#include "feed/UnstoredWaveforms.h"
#include "waveform/WaveformComponent.h"
#include "waveform/WaveformCompositor.h"
#include "waveform/WaveformGeometryLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using zvtest::CacheFileBytes;
using zvtest::testWaveformId;

namespace
{
WaveformIds idsOf (int n)
{
    return { testWaveformId (n), testWaveformId (n) };
}

CacheFileBytes smallWaveform (int points = 100)
{
    CacheFileBytes f;
    f.header (1, points);
    for (int k = 0; k < points; ++k)
        f.pair ((int8_t) (k % 50), (int8_t) - (k % 50));
    return f;
}

/** Asks `loader` (as the tick does, every 14 ms) until it hands out the geometry. */
SharedWaveformGeometry requestUntilBuilt (WaveformGeometryLoader& loader, const WaveformIds& ids)
{
    SharedWaveformGeometry result;
    zvtest::pumpUntil ([&] { return (result = loader.request (ids)) != nullptr; }, 10000);
    return result;
}

/** A cache file that is a named pipe: opening it for reading waits until a writer comes, like a
    file on a disk that does not answer. `release` lets any waiting reader go (it sees an empty
    file). */
struct StalledFile
{
    juce::File file;

    explicit StalledFile (const juce::String& id)
        : file (getWaveformCacheFile (id))
    {
        file.getParentDirectory().createDirectory();
        ::mkfifo (file.getFullPathName().toRawUTF8(), 0600);
    }

    ~StalledFile()
    {
        // A reader may be just about to open it: let every reader of the next moments go.
        for (int i = 0; i < 30; ++i)
        {
            release();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        file.deleteFile();
    }

    /** Lets the readers waiting now go on (they read an empty file). */
    void release() const
    {
        // Non-blocking: succeeds only while a reader waits.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
    }
};

/** Releases a stalled file after `ms` from a thread of its own unless cancelled, and says whether
    it had to: if the message thread waited for the file, only this release let it go on. */
struct Rescue
{
    std::atomic<bool> done { false }, rescued { false };
    std::thread thread;

    Rescue (const StalledFile& stalled, int ms)
        : thread (
            [this, &stalled, ms]
            {
                for (int waited = 0; waited < ms && ! done.load(); waited += 10)
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                if (! done.load())
                    rescued = true;
                while (! done.load())
                {
                    stalled.release();
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            })
    {
    }

    bool finish()
    {
        done = true;
        thread.join();
        return rescued.load();
    }
};

class WaveformLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override { zvtest::clearTemporaryHome(); }
};
} // namespace

TEST_F (WaveformLoaderTest, AMissingFileIsLookedForAgainUntilItArrives)
{
    WaveformGeometryLoader loader;
    const auto ids = idsOf (1);

    EXPECT_EQ (loader.request (ids), nullptr);
    zvtest::pumpUntil ([&] { return loader.getBuildCount() > 0; }, 5000);
    EXPECT_EQ (loader.request (ids), nullptr) << "no file, nothing to hand out";

    smallWaveform().writeAs (ids.primary);
    const auto geometry = requestUntilBuilt (loader, ids);
    ASSERT_NE (geometry, nullptr);
    EXPECT_EQ (geometry->pointCount, 100);
    EXPECT_EQ (geometry->getVertexCount(), 200);
}

TEST_F (WaveformLoaderTest, EveryCallerGetsTheSameGeometryBuiltOnce)
{
    WaveformGeometryLoader loader;
    const auto ids = idsOf (2);
    smallWaveform().writeAs (ids.primary);

    const auto first = requestUntilBuilt (loader, ids);
    ASSERT_NE (first, nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (loader.request (ids), first);
    EXPECT_EQ (loader.getBuildCount(), 1);
}

TEST_F (WaveformLoaderTest, ADeckViewAndTheCompositorShareOneGeometry)
{
    auto loader = std::make_shared<WaveformGeometryLoader>();
    WaveformComponent view (loader);
    WaveformCompositor compositor ("Zorvane Viewer Lite Loader Test", loader);

    const auto ids = idsOf (3);
    smallWaveform (1000).writeAs (ids.primary);

    // What the update tick does for deck 1, until both show the track.
    ASSERT_TRUE (zvtest::pumpUntil (
        [&]
        {
            view.loadFromFile (ids, false);
            compositor.updateDeck (0, ids, 0.5);
            return view.isLoaded() && compositor.getSlot (0).pending != nullptr;
        },
        10000));

    EXPECT_EQ (loader->getBuildCount(), 1) << "one build for the view and the compositor";
    EXPECT_EQ (view.getGeometry(), compositor.getSlot (0).pending);
    EXPECT_EQ (view.getGeometry()->pointCount, 1000);
}

TEST_F (WaveformLoaderTest, AFileThatDoesNotAnswerNeverHoldsUpTheTick)
{
    auto loader = std::make_shared<WaveformGeometryLoader>();
    WaveformComponent view (loader);
    WaveformCompositor compositor ("Zorvane Viewer Lite Loader Test", loader);

    // The compositor shows deck 1's previous track; then the deck loads a track whose file stalls.
    const auto before = idsOf (4);
    smallWaveform().writeAs (before.primary);
    ASSERT_TRUE (zvtest::pumpUntil (
        [&]
        {
            compositor.updateDeck (0, before, 0.5);
            return compositor.getSlot (0).pending != nullptr;
        },
        10000));
    const auto previous = compositor.getSlot (0).pending;

    const auto stalledIds = idsOf (5);
    StalledFile stalled (stalledIds.primary);
    Rescue rescue (stalled, 3000);

    // Fifty ticks' worth of calls while the file does not answer.
    for (int i = 0; i < 50; ++i)
    {
        view.loadFromFile (stalledIds, false);
        compositor.updateDeck (0, stalledIds, 0.5);
    }

    EXPECT_FALSE (rescue.finish()) << "the calls waited for the file";
    EXPECT_FALSE (view.isLoaded()) << "black while the new track is not ready";
    EXPECT_EQ (compositor.getSlot (0).pending, previous) << "the previous picture stays";
}

TEST_F (WaveformLoaderTest, AFileThatDoesNotAnswerDelaysOnlyItsOwnTrack)
{
    WaveformGeometryLoader loader;
    const auto stalledIds = idsOf (6), ids = idsOf (7);
    StalledFile stalled (stalledIds.primary);
    smallWaveform().writeAs (ids.primary);

    EXPECT_EQ (loader.request (stalledIds), nullptr);
    zvtest::pumpFor (200); // the worker now waits for the stalled file
    EXPECT_EQ (loader.request (ids), nullptr);

    stalled.release();
    EXPECT_NE (requestUntilBuilt (loader, ids), nullptr);
    EXPECT_EQ (loader.request (stalledIds), nullptr) << "an empty file is not a waveform";
}

// A build that throws (a failed allocation for a huge track) counts as failed and is tried again
// at the next request; a worker that ends anyway is started again. Either way the track loads.
TEST_F (WaveformLoaderTest, AFailureInABuildOrOfTheWorkerIsTriedAgain)
{
    struct Case
    {
        const char* what;
        bool inBuild; // else before the build, where nothing but the thread's top level catches
    };
    for (const auto& c : { Case { "the build threw", true }, Case { "the worker ended", false } })
    {
        SCOPED_TRACE (c.what);
        WaveformGeometryLoader loader;
        std::atomic<int> throws { 0 };
        const auto throwOnce = [&]
        {
            if (throws++ == 0)
                throw std::bad_alloc();
        };
        if (c.inBuild)
            loader.setBuild (
                [&] (const WaveformIds& ids, WaveformGeometry& geometry)
                {
                    throwOnce();
                    return buildWaveformGeometry (ids, geometry);
                });
        else
            loader.setBeforeEachBuild (throwOnce);

        const auto ids = idsOf (8);
        smallWaveform().writeAs (ids.primary);
        const auto geometry = requestUntilBuilt (loader, ids);
        ASSERT_NE (geometry, nullptr);
        EXPECT_EQ (geometry->pointCount, 100);
        EXPECT_EQ (loader.getFailedBuildCount(), 1);
        EXPECT_EQ (loader.getWorkerRestartCount(), c.inBuild ? 0 : 1);
    }
}

// A build that does not end (a file on a disk that stopped answering) holds up only its own
// track: after a bounded wait the other decks load on a new worker, and the stuck track is
// drawn once its build ends.
TEST_F (WaveformLoaderTest, ABuildThatDoesNotEndHoldsUpOnlyItsOwnTrack)
{
    WaveformGeometryLoader loader;
    const auto stuckIds = idsOf (9), ids = idsOf (10);
    smallWaveform().writeAs (stuckIds.primary);
    smallWaveform (50).writeAs (ids.primary);

    std::atomic<bool> released { false };
    loader.setBuild (
        [&] (const WaveformIds& which, WaveformGeometry& geometry)
        {
            for (int waited = 0; which.primary == stuckIds.primary && ! released && waited < 60000;
                 waited += 10)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            return buildWaveformGeometry (which, geometry);
        });

    EXPECT_EQ (loader.request (stuckIds), nullptr);
    zvtest::pumpFor (200); // the worker is now inside the stuck build
    SharedWaveformGeometry other;
    EXPECT_TRUE (zvtest::pumpUntil (
        [&]
        {
            loader.request (stuckIds);
            return (other = loader.request (ids)) != nullptr;
        },
        (int) WaveformGeometryLoader::maxBuildMs + 7000))
        << "another deck's track waited for the stuck build";
    EXPECT_EQ (loader.getStuckWorkerCount(), 1);
    EXPECT_EQ (loader.request (stuckIds), nullptr);

    released = true;
    const auto stuck = requestUntilBuilt (loader, stuckIds);
    ASSERT_NE (stuck, nullptr);
    EXPECT_EQ (stuck->pointCount, 100);
    EXPECT_TRUE (zvtest::pumpUntil (
        [&]
        {
            loader.request (ids);
            return loader.getStuckWorkerCount() == 0;
        },
        5000));
}

// Whatever sits under a non-ASCII title's primary name that does not load (an empty file, a
// folder, a FIFO), the waveform under the other name is drawn; a waveform that could not be
// stored is drawn from memory.
TEST_F (WaveformLoaderTest, TheFileThatLoadsIsTaken)
{
    const auto ids = waveformIdsForTitle ("Caf\xc3\xa9 noir");
    ASSERT_TRUE (ids.hasAlternative());
    const auto primary = getWaveformCacheFile (ids.primary);

    struct Case
    {
        const char* what;
        std::function<void()> make;
        bool fileUnderTheOtherName;
    };
    const Case cases[] = {
        { "empty file", [&] { primary.create(); }, true },
        { "folder", [&] { primary.createDirectory(); }, true },
        { "FIFO", [&] { ::mkfifo (primary.getFullPathName().toRawUTF8(), 0600); }, true },
        { "in memory, a folder in the way", [&] { primary.createDirectory(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        zvtest::clearTemporaryHome();
        UnstoredWaveforms::getInstance().clear();
        getWaveformCacheFolder().createDirectory();
        c.make();
        const auto waveform = smallWaveform (64);
        if (c.fileUnderTheOtherName)
            waveform.writeAs (ids.alternative);
        else
            UnstoredWaveforms::getInstance().add (ids.primary.toStdString(),
                                                  std::make_shared<const std::vector<juce::uint8>> (
                                                      waveform.bytes));

        WaveformGeometryLoader loader;
        const auto geometry = requestUntilBuilt (loader, ids);
        ASSERT_NE (geometry, nullptr);
        EXPECT_EQ (geometry->pointCount, 64);
        EXPECT_EQ (loader.getStuckWorkerCount(), 0);
    }
    UnstoredWaveforms::getInstance().clear();
}
