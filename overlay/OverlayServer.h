#pragma once

#include "overlay/ClientWriter.h"
#include "overlay/OverlayState.h"
#include "overlay/RefusalLog.h"
#include "overlay/RequestRules.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

struct mg_context;
struct mg_connection;

namespace overlay
{

/** Every limit of the overlay server, one named value each. */
struct ServerLimits
{
    int maxConnections = 32;     // civetweb worker threads: connections served at once
    int perAddress = 4;          // beyond loopback
    int requestTimeoutMs = 5000; // reading a request, and writing to a client
    // On every address, this computer's own clients have workers of their own (a guest's
    // connections that never finish their headers cannot take them), and the venue's must
    // send their headers sooner.
    int loopbackConnections = 16;
    int venueRequestTimeoutMs = 2000;
    int maxRequestBytes = 4096;  // request line and headers together
    int messagesPerSecond = 30;  // motion messages to each WebSocket client
};

/** The overlay's HTTP and WebSocket server (civetweb): read-only, serving only what is compiled
    in and the latest snapshot handed to it.

        GET /overlay                 the page (the compiled-in overlay.html)
        GET /overlay/<file>          its scripts and style
        GET /api/state               the latest snapshot's whole state as JSON
        GET /ws                      WebSocket: the whole state at once, then the motion at up
                                     to 30 messages a second, the whole state again on every
                                     change of the texts or the set list
        GET /api/waveform/<id>       a loaded track's waveform (WaveformBytes.h), 404 for any
                                     identifier that is not on a deck now

    Every limit is one option below. Requests pass RequestRules first. No option names a
    document root, so civetweb itself never opens a file either.

    Threads: start() and the destructor (both may wait: binding, closing connections) on a
    thread that may wait, never the message thread; offer() from the publishing thread (it only
    swaps pointers); everything else on civetweb's own threads. */
class OverlayServer
{
public:
    using Limits = ServerLimits;

    /** Starts a server for `config`, or returns null with `error` set ("port taken", "address
        not on this machine", ...). */
    static std::unique_ptr<OverlayServer> start (const ServerConfig& config, juce::String& error,
                                                 Limits limits = {});
    ~OverlayServer();

    /** Hands over the latest snapshot; WebSocket clients get it when it is due (texts changed,
        or the motion interval passed). Never waits for a client. */
    void offer (SnapshotPtr snapshot);

    int port() const { return boundPort; }
    /** On every address: the addresses beyond loopback it listens on (an address the machine
        gets later needs a new server); empty otherwise. */
    const juce::StringArray& venueAddresses() const { return venueListen; }
    /** This machine's IPv4 addresses beyond loopback, sorted. */
    static juce::StringArray venueAddressesNow();
    int webSocketClients() const;
    /** The machine names and addresses the Host header may carry (lower case). */
    const juce::StringArray& hostNames() const { return hosts; }

private:
    OverlayServer (const ServerConfig&, Limits, juce::StringArray hosts);

    static int beginRequest (mg_connection*);
    static void endRequest (const mg_connection*, int);
    static void connectionClosed (const mg_connection*);
    static int logMessage (const mg_connection*, const char*);
    static int webSocketConnect (const mg_connection*, void*);
    static void webSocketReady (mg_connection*, void*);
    static int webSocketData (mg_connection*, int, char*, size_t, void*);
    static void webSocketClose (const mg_connection*, void*);

    static mg_context* startContext (OverlayServer*, const juce::String& listeningPorts,
                                     int threadCount, int requestTimeoutMs, const Limits&,
                                     juce::String& error);

    int handle (mg_connection*);
    /** Takes the machine's addresses anew (at most once a second); false when it did not. */
    bool refreshHostNames();
    void serveWaveform (mg_connection*, const juce::String& id);
    SnapshotPtr latest() const;

    struct CachedWaveform
    {
        std::string bytes, etag;
    };

    Limits limits;
    RequestRules rules;
    AddressLimits addressLimits;
    RefusalLog refusals;
    juce::StringArray hosts;
    std::atomic<juce::uint32> lastHostRefreshMs { 0 };
    mg_context* context = nullptr;         // the configured address (the venue's, on every address)
    mg_context* loopbackContext = nullptr; // on every address: 127.0.0.1 alone
    juce::StringArray venueListen;
    int boundPort = 0;

    mutable std::mutex snapshotLock;
    SnapshotPtr current;
    int64_t lastPushMicros = 0;
    uint64_t lastPushVersion = 0;

    mutable std::mutex clientsLock;
    std::map<const mg_connection*, std::unique_ptr<ClientWriter>> clients;

    std::mutex waveformLock;
    std::map<juce::String, std::shared_ptr<const CachedWaveform>> waveforms; // a few, newest kept

    JUCE_DECLARE_NON_COPYABLE (OverlayServer)
};

} // namespace overlay
