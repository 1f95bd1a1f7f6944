#include "OverlayServer.h"

#include "feed/UnstoredWaveforms.h"

#include "feed/MonotonicClock.h"
#include "overlay/PageAssets.h"
#include "overlay/PortProbe.h"
#include "overlay/WaveformBytes.h"
#include "waveform/WaveformGeometry.h"

#include <civetweb.h>

#include <cstdio>
#include <cstring>

namespace overlay
{
namespace
{
// Every reply carries these: scripts, styles and connections only from this server, nothing
// framed elsewhere, no sniffing of content types, no referrer (URLs may carry the key).
constexpr const char* commonHeaders =
    "Content-Security-Policy: default-src 'self'; base-uri 'none'; form-action 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Connection: close\r\n";

constexpr const char* additionalHeaders =
    "Content-Security-Policy: default-src 'self'; base-uri 'none'; form-action 'none'\r\n"
    "X-Content-Type-Options: nosniff";

constexpr size_t maxCachedWaveforms = 8;

const char* reasonFor (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

void reply (mg_connection* conn, int status, const char* contentType, const void* body, size_t size,
            const char* extraHeaders = "")
{
    // %lu, not %zu: civetweb formats with the C library's printf, and Windows' msvcrt has no %zu.
    mg_printf (conn,
               "HTTP/1.1 %d %s\r\n%sContent-Type: %s\r\nContent-Length: %lu\r\n%s\r\n", status,
               reasonFor (status), commonHeaders, contentType, (unsigned long) size, extraHeaders);
    if (size > 0)
        mg_write (conn, body, size);
}

void replyStatus (mg_connection* conn, int status)
{
    const auto* text = reasonFor (status);
    reply (conn, status, "text/plain; charset=utf-8", text, std::strlen (text),
           status == 405 ? "Allow: GET\r\n" : "");
}

/** The reason a bind to `address`:`port` fails now, in a user's words; empty when it works.
    civetweb's own message names neither cause plainly. */
juce::String bindProblem (const juce::String& address, int port)
{
    const auto probe = probeTcpPort (address, port);
    switch (probe.outcome)
    {
        case PortProbe::Outcome::free:
            return {};
        case PortProbe::Outcome::taken:
            return "port taken";
        case PortProbe::Outcome::addressNotHere:
            return "address not on this machine";
        case PortProbe::Outcome::needsPrivileges:
            return "port needs privileges";
        case PortProbe::Outcome::other:
            break;
    }
    return probe.systemText;
}

juce::StringArray hostNamesFor (const ServerConfig& config)
{
    juce::StringArray names { "127.0.0.1", "localhost" };
    if (! config.loopbackOnly())
    {
        const auto computer = juce::SystemStats::getComputerName().toLowerCase();
        if (computer.isNotEmpty())
            names.addArray ({ computer, computer + ".local" });
        if (config.listen == "0.0.0.0")
        {
            for (const auto& a : juce::IPAddress::getAllAddresses (false))
                names.addIfNotAlreadyThere (a.toString());
        }
        else
            names.addIfNotAlreadyThere (config.listen);
    }
    return names;
}

juce::StringArray assetPaths()
{
    size_t count = 0;
    const auto* assets = pageAssets (count);
    juce::StringArray paths;
    for (size_t i = 0; i < count; ++i)
        paths.add (assets[i].path);
    return paths;
}

/** What a closed connection still has to give back. */
struct ConnectionNote
{
    juce::String address;
};

juce::String header (const mg_connection* conn, const char* name)
{
    const auto* value = mg_get_header (conn, name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

/** FNV-1a (64 bits) of `bytes` in hex: the waveform's ETag changes when its file does. */
std::string contentHash (const std::string& bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (const auto c : bytes)
    {
        h ^= (unsigned char) c;
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf (text, sizeof (text), "%016llx", (unsigned long long) h);
    return text;
}

OverlayServer* serverOf (const mg_connection* conn)
{
    return static_cast<OverlayServer*> (mg_get_user_data (mg_get_context (conn)));
}
} // namespace

OverlayServer::OverlayServer (const ServerConfig& config, Limits l, juce::StringArray hostList)
    : limits (l), rules (config, hostList, assetPaths()), addressLimits (l.perAddress),
      hosts (std::move (hostList))
{
}

std::unique_ptr<OverlayServer> OverlayServer::start (const ServerConfig& config,
                                                     juce::String& error, Limits limits)
{
    static const unsigned initialised = mg_init_library (MG_FEATURES_WEBSOCKET);
    juce::ignoreUnused (initialised);

    if (! isIPv4Address (config.listen))
    {
        error = "not an IP address of this machine";
        return nullptr;
    }
    if (config.port <= 0 || config.port > 65535)
    {
        error = "no port";
        return nullptr;
    }
    if (const auto problem = bindProblem (config.listen, config.port); problem.isNotEmpty())
    {
        error = problem;
        return nullptr;
    }

    std::unique_ptr<OverlayServer> server (new OverlayServer (config, limits, hostNamesFor (config)));
    const auto port = juce::String (config.port);

    juce::StringArray venuePorts, loopbackPorts;
    if (config.listen == "0.0.0.0")
    {
        // Two servers on one port: this computer's own address, and each of the others.
        loopbackPorts.add ("127.0.0.1:" + port);
        server->venueListen = venueAddressesNow();
        for (const auto& a : server->venueListen)
            venuePorts.add (a + ":" + port);
    }
    else
        venuePorts.add (config.listen + ":" + port);

    if (! venuePorts.isEmpty())
    {
        const bool venue = config.listen != "127.0.0.1";
        server->context = startContext (server.get(), venuePorts.joinIntoString (","),
                                        limits.maxConnections,
                                        venue ? limits.venueRequestTimeoutMs : limits.requestTimeoutMs,
                                        limits, error);
        if (server->context == nullptr)
            return nullptr;
    }
    if (! loopbackPorts.isEmpty())
    {
        server->loopbackContext = startContext (server.get(), loopbackPorts.joinIntoString (","),
                                                limits.loopbackConnections, limits.requestTimeoutMs,
                                                limits, error);
        if (server->loopbackContext == nullptr)
            return nullptr;
    }

    mg_server_port bound[2] {};
    auto* first = server->loopbackContext != nullptr ? server->loopbackContext : server->context;
    if (mg_get_server_ports (first, 2, bound) >= 1)
        server->boundPort = bound[0].port;
    return server;
}

juce::StringArray OverlayServer::venueAddressesNow()
{
    juce::StringArray addresses;
    for (const auto& a : juce::IPAddress::getAllAddresses (false))
        if (! a.toString().startsWith ("127.") && a.toString() != "0.0.0.0")
            addresses.addIfNotAlreadyThere (a.toString());
    addresses.sort (false);
    return addresses;
}

mg_context* OverlayServer::startContext (OverlayServer* server, const juce::String& listeningPorts,
                                         int threadCount, int requestTimeoutMs,
                                         const Limits& limits, juce::String& error)
{
    const auto ports = listeningPorts.toStdString();
    const auto threads = std::to_string (threadCount);
    const auto timeout = std::to_string (requestTimeoutMs);
    const auto socketTimeout = std::to_string (limits.requestTimeoutMs);
    const auto requestSize = std::to_string (limits.maxRequestBytes);
    const char* options[] = { "listening_ports", ports.c_str(),
                              "num_threads", threads.c_str(),
                              "request_timeout_ms", timeout.c_str(),
                              "max_request_size", requestSize.c_str(),
                              "enable_keep_alive", "no",
                              "enable_directory_listing", "no",
                              "enable_websocket_ping_pong", "yes",
                              "websocket_timeout_ms", socketTimeout.c_str(),
                              // Paths are matched exactly as sent: an encoded byte never
                              // turns into a path that matches (no "%2e%2e", no "%00").
                              "decode_url", "no",
                              // civetweb's own error replies (a malformed request, an unknown
                              // method, oversized headers) carry the same protection.
                              "additional_header", additionalHeaders,
                              nullptr };

    mg_callbacks callbacks {};
    callbacks.begin_request = &OverlayServer::beginRequest;
    callbacks.end_request = &OverlayServer::endRequest;
    callbacks.connection_closed = &OverlayServer::connectionClosed;
    callbacks.log_message = &OverlayServer::logMessage;

    char errorText[256] = {};
    unsigned errorCode = 0;
    mg_error_data errorData { &errorCode, errorText, sizeof (errorText) };
    mg_init_data init { &callbacks, server, options };

    auto* context = mg_start2 (&init, &errorData);
    if (context == nullptr)
    {
        error = errorText[0] != 0 ? juce::String (errorText) : juce::String ("cannot start");
        return nullptr;
    }

    mg_set_websocket_handler (context, "/ws", &OverlayServer::webSocketConnect,
                              &OverlayServer::webSocketReady, &OverlayServer::webSocketData,
                              &OverlayServer::webSocketClose, server);
    return context;
}

OverlayServer::~OverlayServer()
{
    // Closes every connection; each WebSocket's close handler ends its writer.
    if (context != nullptr)
        mg_stop (context);
    if (loopbackContext != nullptr)
        mg_stop (loopbackContext);
}

int OverlayServer::webSocketClients() const
{
    const std::lock_guard<std::mutex> guard (clientsLock);
    return (int) clients.size();
}

SnapshotPtr OverlayServer::latest() const
{
    const std::lock_guard<std::mutex> guard (snapshotLock);
    return current;
}

void OverlayServer::offer (SnapshotPtr snapshot)
{
    if (snapshot == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> guard (snapshotLock);
        current = snapshot;
        const auto interval = 1000000 / std::max (1, limits.messagesPerSecond);
        const bool due = snapshot->textVersion != lastPushVersion
                         || snapshot->nowMicros - lastPushMicros >= interval;
        if (! due)
            return;
        lastPushVersion = snapshot->textVersion;
        lastPushMicros = snapshot->nowMicros;
    }

    const std::lock_guard<std::mutex> guard (clientsLock);
    for (auto& [conn, writer] : clients)
        writer->offer (snapshot);
}

//==============================================================================
int OverlayServer::logMessage (const mg_connection*, const char*)
{
    return 1; // civetweb's own lines are not ours: refused requests are counted in the log
}

int OverlayServer::beginRequest (mg_connection* conn)
{
    try
    {
        auto* server = serverOf (conn);
        const auto status = server->handle (conn);
        // A waveform not cached yet (404) is routine: the page asks again.
        if (status == 400 || status == 403 || status == 405 || status >= 500)
            server->refusals.refused (status, juce::Time::getMillisecondCounter());
        return status;
    }
    catch (...)
    {
        replyStatus (conn, 500);
        return 500;
    }
}

bool OverlayServer::refreshHostNames()
{
    // A guest sending made-up Host headers makes the server look at its interfaces once a
    // second at most.
    const auto now = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());
    auto last = lastHostRefreshMs.load();
    if (last != 0 && now - last < 1000)
        return false;
    if (! lastHostRefreshMs.compare_exchange_strong (last, now))
        return false;
    rules.setHostNames (hostNamesFor (rules.config()));
    return true;
}

int OverlayServer::handle (mg_connection* conn)
{
    const auto* info = mg_get_request_info (conn);
    const juce::String address (info->remote_addr);

    RequestFacts facts;
    facts.method = juce::String::fromUTF8 (info->request_method != nullptr ? info->request_method : "");
    facts.path = juce::String::fromUTF8 (info->local_uri != nullptr ? info->local_uri : "");
    facts.query = juce::String::fromUTF8 (info->query_string != nullptr ? info->query_string : "");
    facts.host = header (conn, "Host");
    facts.origin = header (conn, "Origin");
    facts.upgrade = header (conn, "Upgrade").equalsIgnoreCase ("websocket");
    facts.fromLoopback = AddressLimits::isLoopback (address);

    // civetweb cleans "/a/../b" into "/b" in local_uri: a path that needed cleaning asks for
    // something else than it says, so it is refused before the rules see the clean form.
    if (info->local_uri_raw == nullptr || info->local_uri == nullptr
        || std::strcmp (info->local_uri_raw, info->local_uri) != 0)
    {
        replyStatus (conn, 404);
        return 404;
    }

    auto decision = rules.decide (facts);
    // A laptop that joined the venue's network after the server started is asked by its new
    // address: the addresses are taken again before such a Host is refused.
    if (decision.status == 403 && facts.host.isNotEmpty() && ! rules.hostIsThisMachine (facts.host)
        && refreshHostNames())
        decision = rules.decide (facts);
    if (decision.status != 200)
    {
        replyStatus (conn, decision.status);
        return decision.status;
    }

    if (! addressLimits.admit (address))
    {
        replyStatus (conn, 503);
        return 503;
    }
    // Given back when the connection closes, whatever happens to the request.
    mg_set_user_connection_data (conn, new ConnectionNote { address });

    switch (decision.route)
    {
        case Route::socket:
            return 0; // civetweb completes the upgrade and calls the WebSocket handlers

        case Route::page:
        case Route::asset:
        {
            size_t count = 0;
            const auto* assets = pageAssets (count);
            for (size_t i = 0; i < count; ++i)
                if (facts.path == assets[i].path)
                {
                    reply (conn, 200, assets[i].contentType, assets[i].data, assets[i].size,
                           "Cache-Control: no-cache\r\n");
                    return 200;
                }
            replyStatus (conn, 404);
            return 404;
        }

        case Route::state:
        {
            const auto snapshot = latest();
            static const std::string empty = "{\"type\":\"state\",\"decks\":[],\"setList\":[]}";
            const auto& body = snapshot != nullptr ? snapshot->stateJson() : empty;
            reply (conn, 200, "application/json", body.data(), body.size(),
                   "Cache-Control: no-store\r\n");
            return 200;
        }

        case Route::waveform:
            serveWaveform (conn, decision.waveformId);
            return 200;
    }
    return 0;
}

void OverlayServer::serveWaveform (mg_connection* conn, const juce::String& id)
{
    const auto snapshot = latest();
    const auto* ids = snapshot != nullptr ? snapshot->loadedWaveform (id) : nullptr;
    if (ids == nullptr)
    {
        replyStatus (conn, 404);
        return;
    }
    const WaveformIds wanted = *ids;

    std::shared_ptr<const CachedWaveform> found;
    {
        const std::lock_guard<std::mutex> guard (waveformLock);
        if (const auto it = waveforms.find (id); it != waveforms.end())
            found = it->second;
    }

    if (found == nullptr)
    {
        // Read on this connection's own thread: the file may be large or the disk slow. The
        // waveforms the cache could not store (full or read-only disk) are drawn by the booth
        // from memory: they come from there first, as for the booth's own views.
        WaveformGeometry geometry;
        bool loaded = false;
        auto& memory = UnstoredWaveforms::getInstance();
        for (const auto* name : { &wanted.primary, &wanted.alternative })
            if (const auto bytes = memory.find (name->toStdString()); bytes != nullptr && ! loaded)
                loaded = loadWaveformGeometry (bytes->data(), bytes->size(), geometry);
        if (! loaded && ! loadWaveformGeometry (wanted, geometry))
        {
            replyStatus (conn, 404); // not cached yet; the page asks again later
            return;
        }
        auto made = std::make_shared<CachedWaveform>();
        made->bytes = compactWaveform (geometry);
        made->etag = "\"" + id.toStdString() + "-" + contentHash (made->bytes) + "\"";
        found = made;

        const std::lock_guard<std::mutex> guard (waveformLock);
        if (waveforms.size() >= maxCachedWaveforms)
        {
            // Keep the waveforms of the decks loaded now; let the others go.
            for (auto it = waveforms.begin(); it != waveforms.end();)
                it = snapshot->loadedWaveform (it->first) == nullptr ? waveforms.erase (it) : std::next (it);
        }
        waveforms[id] = found;
    }

    const auto ifNoneMatch = header (conn, "If-None-Match");
    const auto etagHeader = "ETag: " + found->etag + "\r\nCache-Control: private, max-age=3600\r\n";
    if (ifNoneMatch.toStdString() == found->etag)
    {
        reply (conn, 304, "application/octet-stream", nullptr, 0, etagHeader.c_str());
        return;
    }
    reply (conn, 200, "application/octet-stream", found->bytes.data(), found->bytes.size(),
           etagHeader.c_str());
}

void OverlayServer::endRequest (const mg_connection* conn, int)
{
    connectionClosed (conn); // one request per connection: its end is the connection's
}

void OverlayServer::connectionClosed (const mg_connection* conn)
{
    auto* note = static_cast<ConnectionNote*> (mg_get_user_connection_data (conn));
    if (note == nullptr)
        return;
    mg_set_user_connection_data (conn, nullptr);
    serverOf (conn)->addressLimits.release (note->address);
    delete note;
}

//==============================================================================
int OverlayServer::webSocketConnect (const mg_connection*, void*)
{
    return 0; // the rules were applied in beginRequest
}

void OverlayServer::webSocketReady (mg_connection* conn, void* data)
{
    auto* server = static_cast<OverlayServer*> (data);
    auto writer = std::make_unique<ClientWriter> (
        [conn] (const std::string& text)
        { return mg_websocket_write (conn, MG_WEBSOCKET_OPCODE_TEXT, text.data(), text.size()) > 0; });

    if (auto snapshot = server->latest())
        writer->offer (std::move (snapshot)); // the whole state at once

    const std::lock_guard<std::mutex> guard (server->clientsLock);
    server->clients[conn] = std::move (writer);
}

int OverlayServer::webSocketData (mg_connection* conn, int bits, char*, size_t, void* data)
{
    auto* server = static_cast<OverlayServer*> (data);
    if ((bits & 0x0f) == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE)
        return 0;

    // Clients have nothing to say; a client whose writer gave up is closed at its next frame.
    const std::lock_guard<std::mutex> guard (server->clientsLock);
    const auto it = server->clients.find (conn);
    return it != server->clients.end() && ! it->second->failed() ? 1 : 0;
}

void OverlayServer::webSocketClose (const mg_connection* conn, void* data)
{
    auto* server = static_cast<OverlayServer*> (data);
    std::unique_ptr<ClientWriter> writer;
    {
        const std::lock_guard<std::mutex> guard (server->clientsLock);
        const auto it = server->clients.find (conn);
        if (it == server->clients.end())
            return;
        writer = std::move (it->second);
        server->clients.erase (it);
    }
    writer.reset(); // waits for a send under way, outside the lock
}

} // namespace overlay
