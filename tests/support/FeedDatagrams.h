#pragma once

// Feed datagrams as a DJ system sends them, built with an independent MessagePack encoder
// (msgpack-c), for the tests that drive the protocol and the receiver. Targets that include this
// define MSGPACK_NO_BOOST.

#include <msgpack.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zvtest
{
using Packer = msgpack::packer<msgpack::sbuffer>;

/** A datagram: the type byte, then whatever `body` packs. */
template<typename Body>
std::vector<uint8_t> datagram (uint8_t type, Body&& body)
{
    msgpack::sbuffer buffer;
    Packer packer (buffer);
    body (packer);
    std::vector<uint8_t> bytes { type };
    bytes.insert (bytes.end(), buffer.data(), buffer.data() + buffer.size());
    return bytes;
}

/** `bytes` as a MessagePack binary value. */
inline void packBin (Packer& p, const std::string& bytes)
{
    p.pack_bin ((uint32_t) bytes.size());
    p.pack_bin_body (bytes.data(), (uint32_t) bytes.size());
}

/** A type-3 chunk: a 32-byte identifier field (`id`, zero-padded, cut at 32 bytes), the total
    size as 8 bytes and the chunk's index as 4 bytes, both little-endian, then the data. */
inline std::vector<uint8_t> largeChunk (const std::string& id, uint64_t total, uint32_t index,
                                        const std::string& data)
{
    std::vector<uint8_t> bytes (45, 0);
    bytes[0] = 3;
    std::copy (id.begin(), id.begin() + (std::ptrdiff_t) std::min<size_t> (id.size(), 32),
               bytes.begin() + 1);
    for (int i = 0; i < 8; ++i)
        bytes[(size_t) (33 + i)] = (uint8_t) (total >> (8 * i));
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) (41 + i)] = (uint8_t) (index >> (8 * i));
    bytes.insert (bytes.end(), data.begin(), data.end());
    return bytes;
}

/** A type-5 chunk of a waveform payload: "Type" "waveform", "Hash" and "Data" as binary values,
    "Total" and "Order" as integers. */
inline std::vector<uint8_t> waveformChunk (const std::string& hash, uint64_t total, uint32_t order,
                                           const std::string& data)
{
    return datagram (5,
                     [&] (Packer& p)
                     {
                         p.pack_map (5);
                         p.pack (std::string ("Type"));
                         p.pack (std::string ("waveform"));
                         p.pack (std::string ("Hash"));
                         packBin (p, hash);
                         p.pack (std::string ("Total"));
                         p.pack (total);
                         p.pack (std::string ("Order"));
                         p.pack (order);
                         p.pack (std::string ("Data"));
                         packBin (p, data);
                     });
}

/** The payload the type-5 chunks carry: a map whose "Hash" names the file and whose "Data" fills
    it. */
inline std::string waveformPayload (const std::string& hash, const std::string& data)
{
    msgpack::sbuffer buffer;
    Packer p (buffer);
    p.pack_map (2);
    p.pack (std::string ("Hash"));
    packBin (p, hash);
    p.pack (std::string ("Data"));
    packBin (p, data);
    return { buffer.data(), buffer.size() };
}
} // namespace zvtest
