#pragma once

#include "feed/DeckRecords.h"
#include "feed/msgpack/MsgPack.h"
#include "feed/msgpack/MsgPackKeyCache.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

/** The deck feed's wire format: message types, the keys read from each map message, the
    chunk layouts and the two reply datagrams, plus `dispatchDatagram`, which turns the bytes
    of one received datagram into what the receiver must do with them.

    Everything here is a pure function of its input: no sockets, no files, no framework, so
    it is tested (and fuzzed) directly. */
namespace feed
{

/** First byte of every datagram. Any other value (4 included) is ignored. */
enum class MessageType : uint8_t
{
    deckState = 1,
    trackMeta = 2,
    largeChunk = 3,
    waveformChunk = 5
};

/** Keys of a deck-state map (type 1), in the order they are read. */
namespace DeckKeys
{
inline const std::string pitch = "Pitch";
inline const std::string position = "Position";
constexpr const char* position2 = "Position2";
inline const std::string normalizedPosition = "NormalizedPosition";
inline const std::string bpm = "BPM";
inline const std::string length = "Length";
inline const std::string eqLow = "EQLow";
inline const std::string eqMid = "EQMid";
inline const std::string eqHigh = "EQHigh";
inline const std::string deck = "Deck";
inline const std::string beat = "Beat";
} // namespace DeckKeys

/** Keys of a track-metadata map (type 2). */
namespace MetaKeys
{
inline const std::string deck = "Deck";
inline const std::string title = "Title";
inline const std::string artist = "Artist";
inline const std::string album = "Album";
inline const std::string filePath = "FilePath";
} // namespace MetaKeys

/** Keys of a waveform-chunk map (type 5) and of its reassembled payload. */
namespace WaveformKeys
{
inline const std::string type = "Type";
inline const std::string hash = "Hash";
inline const std::string total = "Total";
inline const std::string order = "Order";
inline const std::string data = "Data";
inline const std::string waveformType = "waveform"; // the only accepted "Type"
} // namespace WaveformKeys

/** Type-3 header: type byte, 32-byte identifier field, 8-byte LE total, 4-byte LE index. */
constexpr size_t largeChunkIdentifierSize = 32;
constexpr size_t largeChunkHeaderSize = 45;

/** Most bytes read of one datagram; the rest of a longer one is lost. */
constexpr size_t maxDatagramSize = 8192;

/** Replies go to this UDP port of the reply address. */
constexpr int replyPort = 7000;
constexpr uint8_t helloByte = 9;

/** The one-byte hello, sent after a listening socket is opened. */
std::array<uint8_t, 1> helloDatagram();

/** The two-byte waveform request for deck `deckNumber` (1-4). */
std::array<uint8_t, 2> waveformRequestDatagram (int deckNumber);

/** "127.0.0.1" when the listen address is exactly that, else the limited broadcast address. */
std::string replyAddressFor (const std::string& listenAddress);

enum class ChunkKind
{
    largeChunk,   // type 3: complete when the received bytes equal the total
    waveformChunk // type 5: complete when the total is not 0 and the received bytes equal it
};

/** One chunk of a payload, as decoded. `data` points into the datagram (type 3) or into
    `document` (type 5) and is valid while those are. */
struct Chunk
{
    ChunkKind kind = ChunkKind::largeChunk;
    std::string identifier;
    uint64_t totalSize = 0;
    uint64_t index = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
    msgpack11::MsgPack document; // keeps a type-5 chunk's data alive
};

/** What one datagram asks of the receiver. */
struct DatagramEffect
{
    enum class Kind
    {
        none,      // empty, another type, or dropped as malformed/unwanted
        deckState, // write `deck` into element deckIndex
        trackMeta, // write `meta` into element deckIndex
        chunk      // hand `chunk` to reassembly
    };

    Kind kind = Kind::none;
    int deckIndex = -1; // 0-3
    Deck deck;
    Meta meta;
    Chunk chunk;
};

/** Decoding of each message body. Each returns false when the message must be dropped. */
bool decodeDeckState (const msgpack11::MsgPack& body, Deck& out);
bool decodeTrackMeta (const msgpack11::MsgPack& body, Meta& out);
bool decodeLargeChunk (const uint8_t* datagram, size_t size,
                       Chunk& out); // whole datagram, type byte included
bool decodeWaveformChunk (msgpack11::MsgPack body, Chunk& out);

/** Most values a reassembled type-5 payload of `size` bytes may hold. A decoded value costs
    tens of bytes while a small one takes one byte on the wire, so an unbounded count would let
    one payload of 16 MiB cost about a gigabyte; a real payload holds five values. */
constexpr uint64_t maxWaveformPayloadValues (size_t size)
{
    return 64 + size / 64;
}

/** True when a reassembled type-5 payload is a map whose "Hash" and "Data" (the first entry of
    each) are non-empty binary values and which holds at most maxWaveformPayloadValues values in
    all. Builds no value, so it is cheap to ask before decoding. */
bool waveformPayloadHasShape (const uint8_t* payload, size_t size);

/** A reassembled type-5 payload: its "Hash" (the cache file's name) and "Data" (the file's
    content). False when it has not the shape above, does not decode, or either is empty. */
bool decodeWaveformPayload (const uint8_t* payload, size_t size, std::string& identifier,
                            msgpack11::MsgPack::binary& data);

/** Decodes one received datagram of `size` bytes (the type byte first). */
DatagramEffect dispatchDatagram (const uint8_t* datagram, size_t size);

/** Same, reusing `effect` (its strings keep their storage between datagrams) and `keys` (the
    sender's repeated map keys are decoded once): the receive thread keeps both. */
void dispatchDatagram (const uint8_t* datagram, size_t size, DatagramEffect& effect,
                       msgpack11::KeyCache& keys);

} // namespace feed
