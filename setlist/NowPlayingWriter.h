#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace setlist
{

/** Keeps a text file saying what plays now ("now-playing.txt", for a streaming program's text
    source) on a thread of its own: UTF-8 with no byte order mark and no line end, replaced
    whole at each change (see writeDurably()), so the program reading it never meets half a
    title. A replacement that fails (another program holds the file open, a full disk) is tried
    again every retryMillis until it succeeds or a newer text takes its place.

    Threads: show() from the message thread, the status from any; the file only on the thread. */
class NowPlayingWriter
{
public:
    NowPlayingWriter();
    ~NowPlayingWriter();

    /** [message thread] `file` is to say `text` (empty: nothing plays); the newest wins. */
    void show (const juce::File& file, const juce::String& text);

    /** [any thread] Why the last replacement failed; empty once the file says the newest text. */
    juce::String lastError() const;

    static constexpr int retryMillis = 1000;

private:
    struct Request
    {
        juce::File file;
        juce::String text;
    };

    void run();

    mutable std::mutex lock;
    std::condition_variable wake;
    std::optional<Request> wanted;
    juce::String error;
    bool quit = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (NowPlayingWriter)
};

} // namespace setlist
