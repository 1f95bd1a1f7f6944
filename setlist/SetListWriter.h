#pragma once

#include "setlist/SetListFiles.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace setlist
{

/** Writes set list entries to their files on a thread of its own, so that the message thread
    never waits for the disk. Entries are few (one every few minutes), but the queue is still
    bounded: while the disk stalls, entries beyond `maxQueued` are dropped and counted.

    Threads: add(), setFolder() and the status from the message thread; the files only on the
    writer thread. The destructor waits for the thread (bounded by the one write under way). */
class SetListWriter
{
public:
    SetListWriter();
    ~SetListWriter();

    /** [message thread] The folder for the next entries; a new folder starts new files. */
    void setFolder (const juce::File& folder);

    /** [message thread] Queues `entry` for writing; never blocks on the disk. */
    void add (const Entry& entry);

    /** [any thread] The files being written (empty before the first entry), and the last
        failure (empty when the last write succeeded). */
    juce::File currentCsvFile() const;
    juce::String lastError() const;

    static constexpr size_t maxQueued = 64;

private:
    void run();

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<Entry> queue;
    juce::File folder, wantedFolder, csvFile;
    juce::String error;
    bool quit = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (SetListWriter)
};

} // namespace setlist
