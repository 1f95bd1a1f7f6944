#pragma once

// What the cache worker's tests share: polling the worker as the receiver does, and waveforms.

#include "feed/UnstoredWaveforms.h"
#include "feed/WaveformCacheWorker.h"
#include "feed/WaveformId.h"
#include "../waveform/CacheFileWriter.h"

#include <string>
#include <vector>

namespace cacheworkertest
{
/** Asks `worker` (as the receiver does, which also looks after its workers) until `done`. */
template <typename Done>
bool pollUntil (WaveformCacheWorker& worker, Done done, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        worker.lookAfter();
        if (done())
            return true;
        juce::Thread::sleep (20);
    }
    return false;
}

inline ChunkReassembly::Completed payloadFor (const std::string& title)
{
    const auto bytes = zvtest::readableWaveform().bytes;
    return { feed::ChunkKind::largeChunk, waveformIdForTitle (title).toStdString(),
             std::vector<uint8_t> (bytes.begin(), bytes.end()) };
}

inline bool inMemory (const std::string& title)
{
    return UnstoredWaveforms::getInstance().contains (waveformIdForTitle (title).toStdString());
}
} // namespace cacheworkertest
