#include "FeedProtocol.h"

#include "feed/msgpack/MsgPackKeyCache.h"
#include "feed/msgpack/MsgPackWalk.h"

#include <cmath>
#include <cstring>

namespace feed
{
namespace
{
using msgpack11::MsgPack;

double finiteOrZero (double value)
{
    return std::isfinite (value) ? value : 0.0;
}

bool isDeckNumber (int32_t deck)
{
    return deck >= 1 && deck <= 4;
}

uint64_t readLittleEndian (const uint8_t* bytes, int count)
{
    uint64_t v = 0;
    for (int i = count - 1; i >= 0; --i)
        v = (v << 8) | bytes[i];
    return v;
}

/** True when the encoded value at `pos` is a string holding exactly `text`. */
bool isStringKey (const uint8_t* pos, const uint8_t* end, const std::string& text)
{
    msgpack11::EncodedHeader header;
    return msgpack11::readEncodedHeader (pos, end, header)
           && header.kind == msgpack11::EncodedHeader::Kind::string
           && header.bodySize == text.size() && (size_t) (end - header.body) >= text.size()
           && std::memcmp (header.body, text.data(), text.size()) == 0;
}

/** Decodes a map message body (bytes after the type byte) with a fresh error text, short keys
    from `keys` when given. */
bool parseBody (const uint8_t* body, size_t size, MsgPack& out, msgpack11::KeyCache* keys = nullptr)
{
    std::string error;
    out = keys != nullptr ? MsgPack::parse (body, size, error, *keys)
                          : MsgPack::parse (body, size, error);
    return error.empty();
}
} // namespace

std::array<uint8_t, 1> helloDatagram()
{
    return { helloByte };
}

std::array<uint8_t, 2> waveformRequestDatagram (int deckNumber)
{
    return { (uint8_t) MessageType::largeChunk, (uint8_t) deckNumber };
}

std::string replyAddressFor (const std::string& listenAddress)
{
    return listenAddress == "127.0.0.1" ? "127.0.0.1" : "255.255.255.255";
}

bool decodeDeckState (const MsgPack& body, Deck& out)
{
    // Every key is read whatever comes first: a missing key writes 0, never the old value.
    Deck d;
    d.pitch = body[DeckKeys::pitch].float64_value();
    d.position = finiteOrZero (body[DeckKeys::position].float64_value());
    d.position2 = body[DeckKeys::position2].float64_value();
    d.normalizedPosition = finiteOrZero (body[DeckKeys::normalizedPosition].float64_value());
    d.bpm = finiteOrZero (body[DeckKeys::bpm].float64_value());
    d.length = body[DeckKeys::length].float64_value();
    d.eqLow = body[DeckKeys::eqLow].float32_value();
    d.eqMid = body[DeckKeys::eqMid].float32_value();
    d.eqHigh = body[DeckKeys::eqHigh].float32_value();
    d.deck = body[DeckKeys::deck].int32_value();
    d.beat = body[DeckKeys::beat].int32_value();

    if (! isDeckNumber (d.deck))
        return false;

    out = d;
    return true;
}

bool decodeTrackMeta (const MsgPack& body, Meta& out)
{
    const auto deck = body[MetaKeys::deck].int32_value();
    if (! isDeckNumber (deck))
        return false;

    out.deck = deck;
    out.title = body[MetaKeys::title].string_value();
    out.artist = body[MetaKeys::artist].string_value();
    out.album = body[MetaKeys::album].string_value();
    out.filePath = body[MetaKeys::filePath].string_value();
    return true;
}

bool decodeLargeChunk (const uint8_t* datagram, size_t size, Chunk& out)
{
    // Shorter than the header: no complete identifier, size or index to act on.
    if (datagram == nullptr || size < largeChunkHeaderSize)
        return false;

    const auto* field = reinterpret_cast<const char*> (datagram + 1);
    out.kind = ChunkKind::largeChunk;
    out.identifier.assign (field, strnlen (field, largeChunkIdentifierSize));
    out.totalSize = readLittleEndian (datagram + 1 + largeChunkIdentifierSize, 8);
    out.index = readLittleEndian (datagram + 1 + largeChunkIdentifierSize + 8, 4);
    out.data = datagram + largeChunkHeaderSize;
    out.size = size - largeChunkHeaderSize;
    out.document = {};
    return true;
}

bool decodeWaveformChunk (MsgPack body, Chunk& out)
{
    if (body[WaveformKeys::type].string_value() != WaveformKeys::waveformType)
        return false;

    const auto& hash = body[WaveformKeys::hash].binary_items();
    if (hash.empty())
        return false;

    const auto& data = body[WaveformKeys::data].binary_items();

    out.kind = ChunkKind::waveformChunk;
    out.identifier.assign (hash.begin(), hash.end());
    out.totalSize = body[WaveformKeys::total].uint64_value();
    out.index = body[WaveformKeys::order].uint32_value();
    out.data = data.data();
    out.size = data.size();
    out.document = std::move (body); // owns `data`
    return true;
}

bool waveformPayloadHasShape (const uint8_t* payload, size_t size)
{
    using msgpack11::EncodedHeader;
    if (payload == nullptr)
        return false;

    const auto* end = payload + size;
    EncodedHeader map;
    if (! msgpack11::readEncodedHeader (payload, end, map) || map.kind != EncodedHeader::Kind::map)
        return false;

    const auto maxValues = maxWaveformPayloadValues (size);
    uint64_t values = 1;
    const auto* pos = map.body;
    bool hashSeen = false, dataSeen = false;

    // Every entry takes at least two bytes, so the loop ends with the input whatever the count.
    for (uint64_t entry = 0; entry < map.elements / 2; ++entry)
    {
        const auto* key = pos;
        const auto* value = msgpack11::skipEncodedValue (key, end, values, maxValues);
        if (value == nullptr)
            return false;
        pos = msgpack11::skipEncodedValue (value, end, values, maxValues);
        if (pos == nullptr)
            return false;

        // The decoder keeps the first of repeated keys, so only the first of each is judged.
        bool* seen = isStringKey (key, end, WaveformKeys::hash)   ? &hashSeen
                     : isStringKey (key, end, WaveformKeys::data) ? &dataSeen
                                                                  : nullptr;
        if (seen == nullptr || *seen)
            continue;
        *seen = true;

        EncodedHeader header;
        if (! msgpack11::readEncodedHeader (value, end, header)
            || header.kind != EncodedHeader::Kind::binary || header.bodySize == 0)
            return false;
    }
    return hashSeen && dataSeen;
}

bool decodeWaveformPayload (const uint8_t* payload, size_t size, std::string& identifier,
                            MsgPack::binary& data)
{
    // Judged before anything is built: one hostile payload must not cost the receiver more
    // than a few times its own size.
    if (! waveformPayloadHasShape (payload, size))
        return false;

    MsgPack document;
    if (! parseBody (payload, size, document))
        return false;

    const auto& hash = document[WaveformKeys::hash].binary_items();
    const auto& bytes = document[WaveformKeys::data].binary_items();
    if (hash.empty() || bytes.empty())
        return false;

    identifier.assign (hash.begin(), hash.end());
    data = bytes;
    return true;
}

namespace
{
void dispatch (const uint8_t* datagram, size_t size, DatagramEffect& effect,
               msgpack11::KeyCache* keys)
{
    effect.kind = DatagramEffect::Kind::none;
    effect.deckIndex = -1;

    if (datagram == nullptr || size == 0)
        return;

    const auto type = datagram[0];
    MsgPack body;

    switch (type)
    {
        case (uint8_t) MessageType::deckState:
            if (parseBody (datagram + 1, size - 1, body, keys)
                && decodeDeckState (body, effect.deck))
            {
                effect.kind = DatagramEffect::Kind::deckState;
                effect.deckIndex = effect.deck.deck - 1;
            }
            return;

        case (uint8_t) MessageType::trackMeta:
            if (parseBody (datagram + 1, size - 1, body, keys)
                && decodeTrackMeta (body, effect.meta))
            {
                effect.kind = DatagramEffect::Kind::trackMeta;
                effect.deckIndex = effect.meta.deck - 1;
            }
            return;

        case (uint8_t) MessageType::largeChunk:
            if (decodeLargeChunk (datagram, size, effect.chunk))
                effect.kind = DatagramEffect::Kind::chunk;
            return;

        case (uint8_t) MessageType::waveformChunk:
            if (parseBody (datagram + 1, size - 1, body, keys)
                && decodeWaveformChunk (std::move (body), effect.chunk))
                effect.kind = DatagramEffect::Kind::chunk;
            return;

        default:
            return;
    }
}
} // namespace

void dispatchDatagram (const uint8_t* datagram, size_t size, DatagramEffect& effect,
                       msgpack11::KeyCache& keys)
{
    dispatch (datagram, size, effect, &keys);
}

DatagramEffect dispatchDatagram (const uint8_t* datagram, size_t size)
{
    DatagramEffect effect;
    dispatch (datagram, size, effect, nullptr);
    return effect;
}

} // namespace feed
