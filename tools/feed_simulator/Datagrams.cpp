/*
 * Builds the byte datagrams that the feed simulator sends. Most start with a single type byte
 * followed by a MessagePack map; type 3 uses a fixed binary header instead. Payloads are cut into
 * ordered chunks, each carrying the total size, so a receiver can reassemble them.
 */
#include "Datagrams.h"

#include <msgpack.hpp>

#include <algorithm>

namespace
{
using Packer = msgpack::packer<msgpack::sbuffer>;

// Map keys are packed as MessagePack strings.
void key (Packer& p, const char* name)
{
    p.pack (std::string (name));
}

void binary (Packer& p, const std::uint8_t* data, size_t size)
{
    p.pack_bin ((uint32_t) size);
    p.pack_bin_body (reinterpret_cast<const char*> (data), (uint32_t) size);
}

void binary (Packer& p, const std::string& text)
{
    binary (p, reinterpret_cast<const std::uint8_t*> (text.data()), text.size());
}

Bytes finish (const msgpack::sbuffer& buffer)
{
    return Bytes (buffer.data(), buffer.data() + buffer.size());
}

// The type byte is written raw before any packer touches the buffer. It therefore comes before the
// map and is not itself a MessagePack value.
msgpack::sbuffer startDatagram (std::uint8_t type)
{
    msgpack::sbuffer buffer;
    buffer.write (reinterpret_cast<const char*> (&type), 1);
    return buffer;
}
} // namespace

Bytes encodeDeckState (const DeckStateValues& v)
{
    auto buffer = startDatagram (1);
    Packer p (&buffer);
    // The count must match the eleven key/value pairs written below, or a reader would pair keys
    // and values wrongly.
    p.pack_map (11);
    key (p, "Deck");
    p.pack_int32 (v.deck);
    key (p, "Beat");
    p.pack_int32 (v.beat);
    key (p, "Pitch");
    p.pack_double (v.pitch);
    key (p, "Position");
    p.pack_double (v.position);
    key (p, "Position2");
    p.pack_double (v.position2);
    key (p, "NormalizedPosition");
    p.pack_double (v.normalizedPosition);
    key (p, "BPM");
    p.pack_double (v.bpm);
    key (p, "Length");
    p.pack_double (v.length);
    key (p, "EQLow");
    p.pack_float (v.eqLow);
    key (p, "EQMid");
    p.pack_float (v.eqMid);
    key (p, "EQHigh");
    p.pack_float (v.eqHigh);
    return finish (buffer);
}

Bytes encodeTrackMeta (const TrackMetaValues& v)
{
    auto buffer = startDatagram (2);
    Packer p (&buffer);
    p.pack_map (5);
    key (p, "Deck");
    p.pack_int32 (v.deck);
    key (p, "Title");
    p.pack (v.title);
    key (p, "Artist");
    p.pack (v.artist);
    key (p, "Album");
    p.pack (v.album);
    key (p, "FilePath");
    p.pack (v.filePath);
    return finish (buffer);
}

Bytes encodeWaveformPayload (const std::string& id, const Bytes& waveformFile)
{
    msgpack::sbuffer buffer;
    Packer p (&buffer);
    p.pack_map (2);
    key (p, "Hash");
    binary (p, id);
    key (p, "Data");
    binary (p, waveformFile.data(), waveformFile.size());
    return finish (buffer);
}

std::vector<Bytes> encodeWaveformChunks (const std::string& id, const Bytes& payload, int chunkSize)
{
    std::vector<Bytes> datagrams;
    // A chunk size below 1 is taken as 1, so every pass of the loop advances.
    const size_t step = (size_t) std::max (1, chunkSize);
    // An empty payload yields no datagrams. Example: 2500 bytes with chunkSize 1000 give Order 0,
    // 1 and 2, holding 1000, 1000 and 500 bytes, each with Total 2500.
    for (size_t offset = 0, order = 0; offset < payload.size(); offset += step, ++order)
    {
        const size_t size = std::min (step, payload.size() - offset);
        auto buffer = startDatagram (5);
        Packer p (&buffer);
        p.pack_map (5);
        key (p, "Type");
        p.pack (std::string ("waveform"));
        key (p, "Hash");
        binary (p, id);
        key (p, "Total");
        p.pack_uint64 (payload.size());
        key (p, "Order");
        p.pack_uint32 ((uint32_t) order);
        key (p, "Data");
        binary (p, payload.data() + offset, size);
        datagrams.push_back (finish (buffer));
    }
    return datagrams;
}

std::vector<Bytes> encodeLargeChunks (const std::string& id, const Bytes& payload, int chunkSize)
{
    std::vector<Bytes> datagrams;
    const size_t step = (size_t) std::max (1, chunkSize);
    size_t offset = 0;
    std::uint32_t index = 0;
    // Because of the do-while, an empty payload still yields one datagram, with total 0 and no
    // data bytes.
    do
    {
        const size_t size = std::min (step, payload.size() - offset);
        // The 45-byte header holds the type at byte 0, the identifier at 1-32, the total at 33-40
        // and the index at 41-44.
        Bytes d (45 + size, 0);
        d[0] = 3;
        // An identifier longer than 32 bytes is cut; a shorter one leaves zeros after it.
        std::copy_n (id.begin(), std::min<size_t> (32, id.size()), d.begin() + 1);
        const auto total = (std::uint64_t) payload.size();
        // Little-endian: byte i holds bits 8i to 8i+7, so a total of 300 writes 0x2C, 0x01 and
        // then zeros.
        for (int i = 0; i < 8; ++i)
            d[(size_t) (33 + i)] = (std::uint8_t) (total >> (8 * i));
        for (int i = 0; i < 4; ++i)
            d[(size_t) (41 + i)] = (std::uint8_t) (index >> (8 * i));
        std::copy_n (payload.begin() + (std::ptrdiff_t) offset, size, d.begin() + 45);
        datagrams.push_back (std::move (d));
        offset += size;
        ++index;
    } while (offset < payload.size());
    return datagrams;
}
