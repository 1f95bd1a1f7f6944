/*
 * Keeps one overlay server matching the wanted settings, on a thread of its own. configure()
 * records the wanted settings and wakes the thread; run() compares them with the ones last
 * applied, stops the old server, starts a new one and writes the outcome as the status text that
 * statusText() and isServing() read. publish() keeps the latest snapshot and hands it on, so a
 * server started later gets it at once. `lock` guards the wanted and applied settings, the flags,
 * the status and the start count; `serverLock` guards the server and the latest snapshot.
 */
#include "OverlayService.h"
#include "log/EventLog.h"

#include <iostream>

namespace overlay
{

// The thread runs run() from construction until the destructor sets quit and joins it.
OverlayService::OverlayService (OverlayServer::Limits l) : limits (l), thread ([this] { run(); }) {}

OverlayService::~OverlayService()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock so that run()'s wait predicate cannot miss it between its check and
        // its wait.
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

void OverlayService::configure (const Wanted& w)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Settings equal to the wanted ones leave `changed` unset, so nothing restarts.
        if (w == wanted)
            return;
        wanted = w;
        changed = true;
    }
    wake.notify_all();
}

void OverlayService::publish (SnapshotPtr snapshot)
{
    // Held across offer() so run() cannot destroy the server during the offer; run() swaps the
    // server under the same lock.
    const std::lock_guard<std::mutex> guard (serverLock);
    latest = snapshot;
    if (server != nullptr)
        server->offer (std::move (snapshot));
}

juce::String OverlayService::statusText() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return status;
}

bool OverlayService::isServing() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Only run() writes status, and only a successful start makes it begin with "Serving".
    return status.startsWith ("Serving");
}

int OverlayService::starts() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return startCount;
}

int OverlayService::webSocketClients()
{
    const std::lock_guard<std::mutex> guard (serverLock);
    return server != nullptr ? server->webSocketClients() : 0;
}

juce::String OverlayService::pageUrl (const ServerConfig& config)
{
    auto host = config.listen;
    if (host == "0.0.0.0")
    {
        host = "127.0.0.1";
        for (const auto& a : juce::IPAddress::getAllAddresses (false))
            if (! a.toString().startsWith ("127."))
            {
                host = a.toString();
                break;
            }
    }
    auto url = "http://" + host + ":" + juce::String (config.port) + "/overlay";
    if (! config.loopbackOnly())
        url << "?key=" << config.key;
    return url;
}

void OverlayService::run()
{
    for (;;)
    {
        try
        {
            Wanted w;
            bool retry = false, serving = false;
            {
                std::unique_lock<std::mutex> guard (lock);
                // Also returns after retryMs with nothing changed, which drives both the retry of
                // a failed start and the address check below.
                wake.wait_for (guard, std::chrono::milliseconds (retryMs),
                               [this] { return quit || changed; });
                if (quit)
                    break;
                w = wanted;
                // Enabled but not serving, with no new settings: a failed start is tried again
                // every retryMs.
                retry = ! changed && w.enabled && ! status.startsWith ("Serving");
                changed = false;
                serving = status.startsWith ("Serving");
            }
            // On every address, an address the machine got or lost since the server started
            // needs a server of its own there: started again, as after a change.
            if (w == applied && ! retry && w.enabled && w.config.listen == "0.0.0.0" && serving)
            {
                const auto now = OverlayServer::venueAddressesNow();
                const std::lock_guard<std::mutex> guard (serverLock);
                retry = server != nullptr && server->venueAddresses() != now;
            }
            if (w == applied && ! retry)
            {
                // Serving every address: the machine may have joined another network since, and
                // the URL shown names an address it has now.
                if (w.enabled && w.config.listen == "0.0.0.0" && serving)
                {
                    const auto text = "Serving " + pageUrl (w.config);
                    const std::lock_guard<std::mutex> guard (lock);
                    if (text != status && status.startsWith ("Serving"))
                    {
                        eventlog::write ("overlay", text);
                        status = text;
                    }
                }
                continue;
            }

            std::unique_ptr<OverlayServer> old;
            {
                const std::lock_guard<std::mutex> guard (serverLock);
                old = std::move (server);
            }
            // Destroyed outside serverLock so publish() does not wait behind a slow stop, and
            // before the new start so the port is free again.
            old.reset(); // closes its connections; may wait for a stalled client's write

            juce::String text;
            if (w.enabled)
            {
                juce::String error;
                auto started = OverlayServer::start (w.config, error, limits);
                if (started != nullptr)
                {
                    const std::lock_guard<std::mutex> guard (serverLock);
                    // Clients of the new server get the whole state at once instead of waiting for
                    // the next publish().
                    if (latest != nullptr)
                        started->offer (latest);
                    server = std::move (started);
                    text = "Serving " + pageUrl (w.config);
                }
                else
                    text = "Cannot serve on " + w.config.listen + ":" + juce::String (w.config.port)
                           + ": " + error;
            }

            const std::lock_guard<std::mutex> guard (lock);
            applied = w;
            // Logged only when the text changes; an empty text, meaning disabled, is logged as
            // "Stopped".
            if (text != status)
                eventlog::write ("overlay", text.isEmpty() ? juce::String ("Stopped") : text);
            status = text;
            if (text.startsWith ("Serving"))
                ++startCount;
        }
        catch (const std::exception& e)
        {
            // Reported and the loop goes on; applied is left unchanged, so the next pass tries
            // again.
            eventlog::report ("overlay", "Overlay server: " + juce::String (e.what()));
        }
        catch (...)
        {
            eventlog::report ("overlay", "Overlay server: unknown failure");
        }
    }

    std::unique_ptr<OverlayServer> last;
    {
        const std::lock_guard<std::mutex> guard (serverLock);
        // The server is moved out under the lock and destroyed when `last` goes out of scope,
        // after the lock is released.
        last = std::move (server);
    }
}

} // namespace overlay
