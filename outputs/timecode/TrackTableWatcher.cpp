/*
 * Polls the track table file once a second on its own thread; a read that finds a change swaps in
 * the new table and bumps the version, so readers never touch the disk.
 */
#include "TrackTableWatcher.h"

namespace timecode
{
namespace
{
constexpr int lookEveryMs = 1000;
}

TrackTableWatcher::TrackTableWatcher (juce::File f)
    : juce::Thread ("timecode tracks"), file (std::move (f))
{
    startThread();
}

TrackTableWatcher::~TrackTableWatcher()
{
    stopThread (3000);
}

std::shared_ptr<const TrackStartTable> TrackTableWatcher::current() const
{
    const std::lock_guard<std::mutex> lock (tableLock);
    return table;
}

void TrackTableWatcher::readNow()
{
    readIfChanged();
}

void TrackTableWatcher::readIfChanged()
{
    // fileLock serialises refreshes from readNow and the thread; tableLock covers only the swap,
    // so current never waits on the disk.
    const std::lock_guard<std::mutex> lock (fileLock);
    if (! file.refresh())
        return;
    {
        const std::lock_guard<std::mutex> l (tableLock);
        table = file.table();
    }
    ++versionCount;
}

void TrackTableWatcher::run()
{
    while (! threadShouldExit())
    {
        try
        {
            readIfChanged();
        }
        catch (...)
        {
            // A failed read (out of memory for a huge file) keeps the last table.
        }
        wait (lookEveryMs);
    }
}

} // namespace timecode
