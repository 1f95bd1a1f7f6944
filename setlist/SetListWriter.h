#pragma once

#include "setlist/SetListFiles.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace setlist
{

/** Keeps the set on a thread of its own, so that the message thread never waits for the disk:
    the set's rows (in start order, what the files hold and the overlay page shows) and their
    files. Rows the disk does not take (full, read-only, gone) stay in memory and are written,
    in order, with the files rewritten whole, as soon as it takes them again (tried every
    retryMillis); meanwhile lastError() says why. Requests are few (one row every few minutes),
    but the queue is still bounded: while a write is stuck in the disk, requests beyond
    `maxQueued` are dropped and counted.

    A set starts with the first row after construction or endSet() (in the files of the folder
    set then), or with startSet(); a new folder starts a new set there.

    Threads: the requests and the status from the message thread (the status from any); the
    files only on the writer thread. The destructor waits for the thread (bounded by the one
    write under way) after one last try at what is not written yet. */
class SetListWriter
{
public:
    SetListWriter();
    ~SetListWriter();

    /** [message thread] The folder for the next rows; a new folder starts a new set. */
    void setFolder (const juce::File& folder);

    /** [message thread] Starts a new set. With `continueRecent`, the set written last in the
        folder goes on instead when that was at most SetListFiles::continueWithinMillis ago
        (a program started again after a crash continues its set). */
    void startSet (bool continueRecent);

    /** [message thread] Ends the set: its files stay as they are, and rows() is empty. */
    void endSet();

    /** [message thread] Adds `entry` to the set; never blocks on the disk. */
    void add (const Entry& entry);

    /** [any thread] The set's rows in start order; never null, empty without a set. */
    std::shared_ptr<const Entries> rows() const;

    /** [any thread] The CSV being written (empty before the first row). */
    juce::File currentCsvFile() const;
    /** [any thread] "Cannot write the set list: <reason>" while rows wait for the disk (or
        one was dropped); empty when everything is written. */
    juce::String lastError() const;
    /** [any thread] Requests dropped because the queue was full. */
    int droppedCount() const;

    static constexpr size_t maxQueued = 64;
    static constexpr int retryMillis = 2000;

private:
    struct Request
    {
        enum class Kind
        {
            add,
            start,
            continueRecent,
            end
        } kind;
        Entry entry;
        juce::File folder;
    };

    void push (Request request);
    void run();
    void take (const Request& request, std::unique_ptr<SetListFiles>& files, juce::File& folder);

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<Request> queue;
    juce::File wantedFolder, csvFile;
    juce::String error;
    int dropped = 0;
    std::shared_ptr<const Entries> shownRows = std::make_shared<const Entries>();
    bool quit = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (SetListWriter)
};

} // namespace setlist
