#pragma once

#include "overlay/OverlayServer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace overlay
{

/** Keeps the overlay server running as the settings ask, on a thread of its own: starting,
    stopping and binding may wait (a connection closing, a port in use), and the message thread
    never does. A port that cannot be bound is tried again every `retryMs` until it can, and
    nothing else of the program notices.

    Threads: configure(), publish() and the status from the message thread (they only store
    values and wake the thread); the server is started and stopped on the service's thread. */
class OverlayService
{
public:
    struct Wanted
    {
        bool enabled = false;
        ServerConfig config;

        bool operator== (const Wanted& o) const
        {
            return enabled == o.enabled && (! enabled || config == o.config);
        }
        bool operator!= (const Wanted& o) const { return ! operator== (o); }
    };

    explicit OverlayService (OverlayServer::Limits limits = {});
    ~OverlayService();

    /** [message thread] What should run; applied at once (off the calling thread). */
    void configure (const Wanted& wanted);

    /** [message thread] The tick's snapshot; clients get it when it is due. Never waits for a
        client or for the server's start or stop. */
    void publish (SnapshotPtr snapshot);

    /** [any thread] "Serving http://127.0.0.1:8765/overlay", "Cannot serve on …: <reason>",
        or empty while the server is off. */
    juce::String statusText() const;
    bool isServing() const;
    /** [any thread] Times the server was (re)started; for tests that wait for a restart. */
    int starts() const;
    /** [any thread] WebSocket clients connected now (0 while the server is off). */
    int webSocketClients();

    static constexpr int retryMs = 3000;

    /** The page's URL for `config` as a user types it: the key included beyond loopback, and for
        "0.0.0.0" one of this machine's network addresses. */
    static juce::String pageUrl (const ServerConfig& config);

private:
    void run();

    const OverlayServer::Limits limits;
    mutable std::mutex lock;
    std::condition_variable wake;
    Wanted wanted, applied;
    bool changed = false, quit = false;
    juce::String status;
    int startCount = 0;

    std::mutex serverLock; // held only to swap the pointer or to offer a snapshot
    std::unique_ptr<OverlayServer> server;
    SnapshotPtr latest;

    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (OverlayService)
};

} // namespace overlay
