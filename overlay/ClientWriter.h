#pragma once

#include "overlay/OverlayState.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace overlay
{

/** Sends one WebSocket client its messages on a thread of its own, so that a client that reads
    slowly, or not at all, delays nobody else.

    The mailbox holds one snapshot: a newer one replaces one not yet sent, so a slow client
    skips motion it could not take anyway and memory stays bounded. The writer sends the whole
    state when the snapshot's texts changed since what it last sent (or on the first message),
    then only the motion. A send that fails (the client went away, or the write timed out)
    ends the writer: `failed()` turns true and nothing more is sent; the server then drops the
    connection.

    Threads: offer() from the publishing thread (never blocks on the client), the constructor
    and destructor from the server's connection threads. The destructor waits for a send under
    way (bounded by the write timeout). */
class ClientWriter
{
public:
    /** `send` writes one text message and returns false when it failed. */
    explicit ClientWriter (std::function<bool (const std::string&)> send);
    ~ClientWriter();

    void offer (SnapshotPtr snapshot);
    bool failed() const { return hasFailed.load(); }
    /** Messages sent so far (for tests and the bench). */
    uint64_t sentCount() const { return sent.load(); }

private:
    void run();

    std::function<bool (const std::string&)> send;
    std::mutex lock;
    std::condition_variable wake;
    SnapshotPtr mailbox;
    bool quit = false;
    std::atomic<bool> hasFailed { false };
    std::atomic<uint64_t> sent { 0 };
    std::thread thread;
};

} // namespace overlay
