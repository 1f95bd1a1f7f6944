// The cache worker on a disk whose opens never return, made by the fault suite's shim that only
// Linux preloads (and told its folder with setenv).

#include "feed/UnstoredWaveforms.h"
#include "feed/WaveformCacheWorker.h"
#include "log/Troubles.h"

#include "WaveformCacheWorkerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace cacheworkertest;

// The fault suite's stall shim, preloaded by the second run of this binary: every open in the
// cache folder never returns, as on a network or USB disk that stopped answering.
TEST (WaveformCacheWorkerOnAStalledDisk, TheHeaderSaysTheFolderIsNotRespondingAndTheDecksGoOn)
{
    const auto* preloaded = std::getenv ("LD_PRELOAD");
    if (preloaded == nullptr || std::strstr (preloaded, "stall_open_shim") == nullptr)
        GTEST_SKIP() << "runs as cache_worker_stall_tests, with the stall shim preloaded";

    // The decks' files are there (written before the disk stops answering), so every question
    // opens one.
    for (int deck = 0; deck < 4; ++deck)
        zvtest::readableWaveform().writeAs (waveformIdForTitle ("Stalled " + std::to_string (deck)));
    UnstoredWaveforms::getInstance().clear();
    setenv ("ZV_STALL_PATH", "ZorvaneViewer/cache", 1);
    {
        WaveformCacheWorker worker;
        worker.scanStaleTemporaries();
        for (int deck = 0; deck < 4; ++deck)
            worker.check (deck, "Stalled " + std::to_string (deck));

        EXPECT_TRUE (pollUntil (worker, [&] { return troubles::summary() == "Cache folder not responding"; }));
        EXPECT_TRUE (pollUntil (worker, [&]
                                {
                                    for (int deck = 0; deck < 4; ++deck)
                                        if (worker.answer (deck, "Stalled " + std::to_string (deck)) != std::optional<bool> (false))
                                            return false;
                                    return true;
                                }))
            << "a deck was never told to ask for its waveform";

        ASSERT_TRUE (worker.store (payloadFor ("Stalled 2")));
        EXPECT_TRUE (pollUntil (worker, [&] { return inMemory ("Stalled 2"); }));
        EXPECT_LE (worker.stuckJobs(), (juce::uint64) WaveformCacheWorker::maxStuckWorkers);
    }
    // The stuck threads stay stuck; the rest of the process may open its folders again (the
    // temporary home is removed at exit).
    setenv ("ZV_STALL_PATH", "", 1);
}
