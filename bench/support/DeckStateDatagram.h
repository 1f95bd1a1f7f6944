#pragma once

#include <msgpack.hpp>

#include <cstdint>
#include <string>
#include <vector>

/** A complete deck-state datagram (type byte 1, then the MessagePack body) written with
    msgpack-c, so the benchmarks feed the receiver what an independent sender would. */
inline std::vector<uint8_t> deckStateDatagram (double normalizedPosition, int deck, int beat)
{
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> p (buffer);
    p.pack_map (11);
    const auto d = [&] (const char* k, double v)
    {
        p.pack (std::string (k));
        p.pack_double (v);
    };
    d ("Pitch", 1.03);
    d ("Position", 61.25);
    d ("Position2", 61.2);
    d ("NormalizedPosition", normalizedPosition);
    d ("BPM", 127.9);
    d ("Length", 242.0);
    const auto f = [&] (const char* k, float v)
    {
        p.pack (std::string (k));
        p.pack_float (v);
    };
    f ("EQLow", 0.5f);
    f ("EQMid", 0.5f);
    f ("EQHigh", 0.5f);
    p.pack (std::string ("Deck"));
    p.pack (deck);
    p.pack (std::string ("Beat"));
    p.pack (beat);

    std::vector<uint8_t> bytes { 1 };
    bytes.insert (bytes.end(), buffer.data(), buffer.data() + buffer.size());
    return bytes;
}
