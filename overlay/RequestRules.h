#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>

namespace overlay
{

/** Where the overlay server listens and who may ask it. */
struct ServerConfig
{
    juce::String listen { "127.0.0.1" }; // an IPv4 address of this machine, or "0.0.0.0"
    int port = 8765;
    juce::String key; // asked for in every data URL unless the server is on loopback only

    bool loopbackOnly() const { return listen == "127.0.0.1"; }
    bool operator== (const ServerConfig& o) const
    {
        return listen == o.listen && port == o.port && key == o.key;
    }
    bool operator!= (const ServerConfig& o) const { return ! operator== (o); }
};

/** What a request asks for. */
enum class Route
{
    page,     // /overlay
    asset,    // /overlay/<one of the compiled-in files>
    state,    // /api/state
    socket,   // /ws
    waveform, // /api/waveform/<32 lower-case hex digits>
};

/** The facts of one request that the rules look at, as civetweb parsed them. */
struct RequestFacts
{
    juce::String method;   // "GET", ...
    juce::String path;     // the decoded path, without the query
    juce::String query;    // what follows "?", undecoded
    juce::String host;     // the Host header ("" when absent)
    juce::String origin;   // the Origin header ("" when absent)
    bool upgrade = false;  // the request asks for a WebSocket
    bool fromLoopback = false; // the peer is this computer itself (a loopback address)
};

struct Decision
{
    int status = 200; // 200: serve `route`; anything else: answer with this status and stop
    Route route = Route::page;
    juce::String waveformId; // for Route::waveform
};

/** The rules every request passes before anything is served. Pure, so they are tested alone.
    - GET only (a WebSocket upgrade is a GET): 405 for every other method;
    - the Host header must name this machine (one of `hostNames`) with the server's port:
      403 otherwise, so that a web page elsewhere cannot reach the server through a name that it
      rebinds to this machine's address;
    - a WebSocket upgrade from a browser must come from a page of this server (Origin "http://"
      + its Host; "null" or any other origin: 403). Browsers always send an Origin; a client
      that sends none is no browser (a show controller, a script) and passes on the key and
      Host rules alone;
    - beyond loopback every URL but the compiled-in scripts and styles carries "key=<key>": 403
      without it (the scripts and styles are the same for everyone and tell nothing). A peer on
      this computer itself never needs it, also when the server listens on every address (the
      streaming program's 127.0.0.1 URL keeps working); the Host rule still holds for it;
    - only the fixed paths exist: 404 for anything else. No path ever reaches the file system. */
class RequestRules
{
public:
    /** `hostNames`: the names and addresses by which this machine may be asked (lower case),
        e.g. "127.0.0.1", "localhost" and the listen address. */
    RequestRules (ServerConfig config, juce::StringArray hostNames, juce::StringArray assetPaths);

    Decision decide (const RequestFacts& request) const;

    /** Whether `host` (a Host header value) names this machine at the server's port. */
    bool hostIsThisMachine (const juce::String& host) const;

    /** [any thread] Takes the machine's names and addresses anew (it joined another network). */
    void setHostNames (juce::StringArray hostNames);

    const ServerConfig& config() const { return cfg; }

private:
    bool keyMatches (const juce::String& query) const;

    ServerConfig cfg;
    std::shared_ptr<const juce::StringArray> hosts; // swapped whole: read by every request
    juce::StringArray assets;
};

/** At most `perAddress` connections at once from one address beyond loopback (loopback is
    always admitted: it is this machine's own streaming program). Thread-safe. */
class AddressLimits
{
public:
    explicit AddressLimits (int perAddress) : maxPerAddress (perAddress) {}

    /** Admits one more connection from `address`; false when it already has the maximum. */
    bool admit (const juce::String& address);
    void release (const juce::String& address);
    int count (const juce::String& address) const;

    static bool isLoopback (const juce::String& address);

private:
    const int maxPerAddress;
    mutable std::mutex lock;
    std::map<juce::String, int> open;
};

/** The 32 lower-case hex digits of a fresh random key (from the system's random source). */
juce::String makeOverlayKey();

/** Whether `text` is a dotted IPv4 address ("0.0.0.0" included); never a host name. */
bool isIPv4Address (const juce::String& text);

} // namespace overlay
