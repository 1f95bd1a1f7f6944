/*
 * Holds the checks every overlay request goes through, plus the per-address connection count and
 * key generation. decide() runs its checks in a fixed order: method, Host, route, upgrade, Origin,
 * then key. The host list sits behind a shared_ptr that is swapped whole, so setHostNames can run
 * while requests read it.
 */
#include "RequestRules.h"

#include "feed/PlainWaveformId.h"
#include "feed/UdpPlatform.h"

#include <cstring>
#include <random>

namespace overlay
{
namespace
{
constexpr const char* waveformPrefix = "/api/waveform/";

// Takes time that depends on the length of `a` only, not on where the bytes differ. The length
// difference is folded into `diff` (for lengths 2 and 3, 2^3 = 1), `y` is read modulo its length
// so the reads stay inside it, and an empty `b` never matches.
bool constantTimeEquals (const juce::String& a, const juce::String& b)
{
    const auto* x = a.toRawUTF8();
    const auto* y = b.toRawUTF8();
    const auto n = a.getNumBytesAsUTF8(), m = b.getNumBytesAsUTF8();
    unsigned diff = (unsigned) (n ^ m);
    for (size_t i = 0; i < n; ++i)
        diff |= (unsigned) (unsigned char) x[i] ^ (unsigned) (unsigned char) y[i % (m == 0 ? 1 : m)];
    return diff == 0 && m > 0;
}

Decision answered (int status)
{
    Decision d;
    d.status = status;
    return d;
}
} // namespace

RequestRules::RequestRules (ServerConfig config, juce::StringArray hostNames,
                            juce::StringArray assetPaths)
    : cfg (std::move (config)),
      hosts (std::make_shared<const juce::StringArray> (std::move (hostNames))),
      assets (std::move (assetPaths))
{
}

void RequestRules::setHostNames (juce::StringArray hostNames)
{
    // atomic_store and the atomic_load in hostIsThisMachine make each reader see either the old
    // list or the new one whole.
    std::atomic_store (&hosts, std::make_shared<const juce::StringArray> (std::move (hostNames)));
}

bool RequestRules::hostIsThisMachine (const juce::String& host) const
{
    if (host.isEmpty())
        return false;

    juce::String name, port;
    // A bracketed IPv6 host keeps its brackets: "[::1]:8765" gives the name "[::1]" and the port
    // "8765". Anything other than ':' after ']' is refused.
    if (host.startsWithChar ('['))
    {
        name = host.upToFirstOccurrenceOf ("]", true, false);
        port = host.fromFirstOccurrenceOf ("]", false, false);
        if (port.isNotEmpty() && ! port.startsWithChar (':'))
            return false;
        port = port.substring (1);
    }
    else
    {
        name = host.upToFirstOccurrenceOf (":", false, false);
        port = host.fromFirstOccurrenceOf (":", false, false);
    }

    const auto wantedPort = juce::String (cfg.port);
    // A Host with no port means port 80, so "localhost" passes only when the server listens on 80.
    // The name is lower-cased before the lookup.
    const bool portOk = port.isEmpty() ? cfg.port == 80 : port == wantedPort;
    return portOk && std::atomic_load (&hosts)->contains (name.toLowerCase());
}

bool RequestRules::keyMatches (const juce::String& query) const
{
    // The first "key=" parameter decides, and it is compared undecoded.
    for (const auto& part : juce::StringArray::fromTokens (query, "&", ""))
        if (part.startsWith ("key="))
            return constantTimeEquals (part.substring (4), cfg.key);
    return false;
}

Decision RequestRules::decide (const RequestFacts& r) const
{
    if (r.method != "GET")
        return answered (405);
    if (! hostIsThisMachine (r.host))
        return answered (403);

    Decision d;
    if (r.path == "/overlay")
        d.route = Route::page;
    else if (r.path.startsWith ("/overlay/") && assets.contains (r.path))
        d.route = Route::asset;
    else if (r.path == "/api/state")
        d.route = Route::state;
    else if (r.path == "/ws")
        d.route = Route::socket;
    else if (r.path.startsWith (waveformPrefix))
    {
        d.route = Route::waveform;
        d.waveformId = r.path.substring ((int) std::strlen (waveformPrefix));
        if (! isPlainWaveformId (d.waveformId.toStdString()))
            return answered (404);
    }
    else
        return answered (404);

    // An upgrade belongs only to /ws: an upgrade to any other path gets 404, and a plain GET of
    // /ws gets 400.
    if ((d.route == Route::socket) != r.upgrade)
        return answered (d.route == Route::socket ? 400 : 404);

    if (d.route == Route::socket && r.origin.isNotEmpty() && r.origin != "http://" + r.host)
        return answered (403);

    // Compiled-in assets and peers on loopback pass without the key.
    if (! cfg.loopbackOnly() && ! r.fromLoopback && d.route != Route::asset
        && ! keyMatches (r.query))
        return answered (403);

    return d;
}

//==============================================================================
bool AddressLimits::isLoopback (const juce::String& address)
{
    return address.startsWith ("127.") || address == "::1" || address == "::ffff:127.0.0.1";
}

bool AddressLimits::admit (const juce::String& address)
{
    if (isLoopback (address))
        return true;
    const std::lock_guard<std::mutex> guard (lock);
    // operator[] creates a zero count for a new address. Loopback never reaches here, so it is
    // never counted.
    auto& n = open[address];
    if (n >= maxPerAddress)
        return false;
    ++n;
    return true;
}

void AddressLimits::release (const juce::String& address)
{
    if (isLoopback (address))
        return;
    const std::lock_guard<std::mutex> guard (lock);
    const auto it = open.find (address);
    // An entry is erased when it reaches zero so the map only holds open addresses. Releasing an
    // address that is not in the map does nothing.
    if (it != open.end() && --it->second <= 0)
        open.erase (it);
}

int AddressLimits::count (const juce::String& address) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto it = open.find (address);
    return it == open.end() ? 0 : it->second;
}

//==============================================================================
juce::String makeOverlayKey()
{
    std::random_device source; // getrandom() on Linux
    juce::String key;
    for (int i = 0; i < 4; ++i)
        key << juce::String::toHexString ((juce::int64) (uint32_t) source()).paddedLeft ('0', 8);
    return key;
}

bool isIPv4Address (const juce::String& text)
{
    return text.length() <= 15 && feed::isIPv4Address (text);
}

} // namespace overlay
