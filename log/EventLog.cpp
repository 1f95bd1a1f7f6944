#include "EventLog.h"

#include "log/DayLogFile.h"
#include "log/EventQueue.h"
#include "main/AppDataFolder.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

namespace
{
/** What callers and the writer share. Made once and never destroyed: a thread may write an event
    while the program ends, and a writer left on a stalled disk may outlive its EventLog. */
struct Shared
{
    EventQueue queue { EventLog::queueCapacity };
    std::atomic<LogClock> clock { systemLogTime };
    juce::WaitableEvent wake;

    std::mutex secretLock; // the writer and setSecret only, never a writer of events
    std::string secret;

    // The queue has one reader: a writer left behind on a stalled disk keeps it, and a later
    // writer leaves the queue alone until it lets go.
    std::mutex readerLock;
};

Shared& shared()
{
    static auto* instance = new Shared();
    return *instance;
}
} // namespace

namespace eventlog
{
void write (const char* part, const juce::String& text)
{
    auto& s = shared();
    if (s.queue.push ({ s.clock.load()(), part, text.toStdString() }))
        s.wake.signal();
}

void report (const char* part, const juce::String& text)
{
    write (part, text);
    std::cerr << text << std::endl;
}

void setSecret (const juce::String& secret)
{
    auto& s = shared();
    const std::lock_guard<std::mutex> lock (s.secretLock);
    s.secret = secret.toStdString();
}

juce::uint64 dropped()
{
    return shared().queue.dropped();
}
} // namespace eventlog

struct EventLog::Writer
{
    explicit Writer (const Options& options) : file (options.folder, options.maxBytesPerDay) {}

    void run()
    {
        try
        {
            for (;;)
            {
                const bool exiting = shouldExit.load();
                drain();
                if (exiting)
                    break;
                shared().wake.wait (500);
            }
        }
        catch (const std::exception& e)
        {
            std::cerr << "Log writer stopped: " << e.what() << std::endl;
        }
        catch (...)
        {
            std::cerr << "Log writer stopped" << std::endl;
        }
        finished.signal();
    }

    void drain()
    {
        auto& s = shared();
        std::string secret;
        {
            const std::lock_guard<std::mutex> lock (s.secretLock);
            secret = s.secret;
        }
        const std::unique_lock<std::mutex> reader (s.readerLock, std::try_to_lock);
        if (! reader.owns_lock())
            return;
        LogEvent event;
        bool wrote = false;
        while (s.queue.pop (event))
        {
            file.append (event.time, formatLogLine (event.time, event.part, event.text, secret));
            wrote = true;
        }
        const auto dropped = s.queue.dropped();
        if (dropped != droppedReported)
        {
            const auto now = s.clock.load()();
            file.append (now, formatLogLine (now, "log", std::to_string (dropped - droppedReported)
                                                             + " events were dropped: the log could not keep up"));
            droppedReported = dropped;
            wrote = true;
        }
        if (wrote)
            file.flush();
    }

    DayLogFile file;
    juce::uint64 droppedReported = 0;
    std::atomic<bool> shouldExit { false };
    juce::WaitableEvent finished { true };
};

EventLog::EventLog (Options options)
{
    auto& s = shared();
    s.clock.store (options.clock);
    writer = std::make_shared<Writer> (options);
    // Drops from before this writer belong to no one: it reports only its own.
    writer->droppedReported = s.queue.dropped();
    try
    {
        std::thread ([w = writer] { w->run(); }).detach();
    }
    catch (const std::exception& e)
    {
        // The events stay queued (then dropped and counted) and standard error still has them.
        std::cerr << "The log writer could not be started: " << e.what() << std::endl;
        writer->finished.signal();
    }
}

EventLog::~EventLog()
{
    writer->shouldExit.store (true);
    shared().wake.signal();
    if (! writer->finished.wait (stopWaitMs))
        std::cerr << "The log writer is stuck (a stalled disk?): quitting without it" << std::endl;
    shared().clock.store (systemLogTime);
}

juce::File EventLog::defaultFolder()
{
    return getAppDataFolder().getChildFile ("logs");
}
