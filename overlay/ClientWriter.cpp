/*
 * Drains a one-slot mailbox on a worker thread: offer replaces the pending snapshot and wakes the
 * thread, which sends the full state or the motion only, and stops for good on the first failed
 * send.
 */
#include "ClientWriter.h"
#include "log/EventLog.h"

#include <iostream>

namespace overlay
{

ClientWriter::ClientWriter (std::function<bool (const std::string&)> sendFunction)
    : send (std::move (sendFunction)), thread ([this] { run(); })
{
}

ClientWriter::~ClientWriter()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // quit is set under the lock so the worker's wait predicate cannot miss it between its
        // check and its sleep.
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

void ClientWriter::offer (SnapshotPtr snapshot)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (quit)
            return;
        mailbox = std::move (snapshot); // an unsent one is simply replaced
    }
    wake.notify_one();
}

void ClientWriter::run()
{
    try
    {
        uint64_t sentVersion = 0;
        for (;;)
        {
            SnapshotPtr next;
            {
                std::unique_lock<std::mutex> guard (lock);
                wake.wait (guard, [this] { return quit || mailbox != nullptr; });
                if (quit)
                    return;
                next = std::move (mailbox);
                mailbox = nullptr;
            }

            // A changed text version means the client needs the whole state; otherwise motion
            // alone keeps it current.
            const bool whole = next->textVersion != sentVersion;
            if (! send (whole ? next->stateJson() : next->motionJson()))
            {
                hasFailed = true;
                return;
            }
            sentVersion = next->textVersion;
            ++sent;
        }
    }
    catch (...)
    {
        hasFailed = true;
        // Any exception also ends the writer.
        eventlog::report ("overlay", "Overlay client writer stopped on an exception");
    }
}

} // namespace overlay
