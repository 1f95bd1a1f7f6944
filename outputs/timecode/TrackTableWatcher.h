#pragma once

#include "timecode/TrackTableFile.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace timecode
{

/** Keeps `timecode-tracks.csv` read: a thread of its own looks at the file once a second and
    reads it again when it changed, so the update tick never waits for the disk.

    Threads: construction, `current` and destruction on the message thread; the file on the
    watcher thread. */
class TrackTableWatcher : private juce::Thread
{
public:
    explicit TrackTableWatcher (juce::File file);
    ~TrackTableWatcher() override;

    /** Counts the tables read; a new value means `current` changed. */
    uint32_t version() const noexcept { return versionCount.load(); }

    /** The table last read (empty before the first read and while the file is missing). */
    std::shared_ptr<const TrackStartTable> current() const;

    /** Reads now and waits for it (tests). */
    void readNow();

private:
    void run() override;
    void readIfChanged();

    TrackTableFile file;
    std::mutex fileLock; // one reader of the file at a time (the thread, readNow)
    mutable std::mutex tableLock;
    std::shared_ptr<const TrackStartTable> table = std::make_shared<TrackStartTable>();
    std::atomic<uint32_t> versionCount { 0 };
};

} // namespace timecode
