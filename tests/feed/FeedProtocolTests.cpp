// Datagram dispatch: bytes in, effect out, for every message type and the drop rules.
#include "feed/FeedProtocol.h"
#include "feed/msgpack/MsgPackKeyCache.h"
#include "tests/support/FeedDatagrams.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>
#include <msgpack.hpp>

#include <cmath>
#include <functional>
#include <limits>

using feed::DatagramEffect;

namespace
{
using zvtest::datagram;
using zvtest::largeChunk;
using zvtest::Packer;

void key (Packer& p, const std::string& k)
{
    p.pack (k);
}

DatagramEffect dispatch (const std::vector<uint8_t>& bytes)
{
    return feed::dispatchDatagram (bytes.data(), bytes.size());
}

std::vector<uint8_t> fullDeckState (double deck)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return datagram (1,
                     [&] (Packer& p)
                     {
                         p.pack_map (12);
                         key (p, "Pitch");
                         p.pack_double (inf);
                         key (p, "Position");
                         p.pack_double (nan);
                         key (p, "Position2");
                         p.pack_double (-inf);
                         key (p, "NormalizedPosition");
                         p.pack_double (inf);
                         key (p, "BPM");
                         p.pack_double (-inf);
                         key (p, "Length");
                         p.pack_double (nan);
                         key (p, "EQLow");
                         p.pack_float (0.25f);
                         key (p, "EQMid");
                         p.pack_double (0.5);
                         key (p, "EQHigh");
                         p.pack_fix_int8 (1);
                         key (p, "Deck");
                         p.pack_double (deck);
                         key (p, "Beat");
                         p.pack_fix_uint16 (3);
                         key (p, "Unknown");
                         p.pack (std::string ("ignored"));
                     });
}

std::vector<uint8_t> waveformChunk (const std::string& type, bool hashAsBinary, uint64_t total,
                                    uint32_t order, const std::string& data)
{
    return datagram (5,
                     [&] (Packer& p)
                     {
                         p.pack_map (5);
                         key (p, "Type");
                         p.pack (type);
                         key (p, "Hash");
                         const std::string hash = "0123456789abcdef0123456789abcdef";
                         if (hashAsBinary)
                         {
                             p.pack_bin ((uint32_t) hash.size());
                             p.pack_bin_body (hash.data(), (uint32_t) hash.size());
                         }
                         else
                             p.pack (hash);
                         key (p, "Total");
                         p.pack_fix_uint32 ((uint32_t) total);
                         key (p, "Order");
                         p.pack_fix_uint64 (order);
                         key (p, "Data");
                         p.pack_bin ((uint32_t) data.size());
                         p.pack_bin_body (data.data(), (uint32_t) data.size());
                     });
}
} // namespace

TEST (FeedProtocol, DeckStateAppliesTheFiniteRuleAndConvertsDeck)
{
    const auto e = dispatch (fullDeckState (2.0)); // "Deck" as a float is converted
    ASSERT_EQ (e.kind, DatagramEffect::Kind::deckState);
    EXPECT_EQ (e.deckIndex, 1);
    EXPECT_EQ (e.deck.deck, 2);
    EXPECT_TRUE (std::isinf (e.deck.pitch)); // kept as sent
    EXPECT_TRUE (std::isinf (e.deck.position2));
    EXPECT_TRUE (std::isnan (e.deck.length));
    EXPECT_EQ (e.deck.position, 0.0); // must be finite
    EXPECT_EQ (e.deck.normalizedPosition, 0.0);
    EXPECT_EQ (e.deck.bpm, 0.0);
    EXPECT_EQ (e.deck.eqLow, 0.25f);
    EXPECT_EQ (e.deck.eqMid, 0.5f);
    EXPECT_EQ (e.deck.eqHigh, 1.0f);
    EXPECT_EQ (e.deck.beat, 3);
}

// The receiver keeps a key cache from one datagram to the next: decoding through it gives what
// decoding without it gives, across messages whose keys differ, and a sender's repeated keys are
// decoded once (none of the twelve costs an allocation the second time).
TEST (FeedProtocol, TheReceiversKeyCacheDecodesTheSameAndRepeatedKeysOnce)
{
    DatagramEffect effect;
    msgpack11::KeyCache keys;
    const auto deckState = fullDeckState (2.0);
    const auto meta = datagram (2,
                                [] (Packer& p)
                                {
                                    p.pack_map (2);
                                    key (p, "Deck");
                                    p.pack (4);
                                    key (p, "Title");
                                    p.pack (std::string ("Night Drive"));
                                });
    const auto plain = dispatch (deckState);

    for (int round = 0; round < 2; ++round)
    {
        feed::dispatchDatagram (deckState.data(), deckState.size(), effect, keys);
        ASSERT_EQ (effect.kind, DatagramEffect::Kind::deckState);
        EXPECT_EQ (effect.deck.deck, plain.deck.deck);
        EXPECT_EQ (effect.deck.eqMid, plain.deck.eqMid);
        EXPECT_EQ (effect.deck.beat, plain.deck.beat);
        EXPECT_TRUE (std::isinf (effect.deck.pitch));

        feed::dispatchDatagram (meta.data(), meta.size(), effect, keys);
        ASSERT_EQ (effect.kind, DatagramEffect::Kind::trackMeta);
        EXPECT_EQ (effect.meta.deck, 4);
        EXPECT_EQ (effect.meta.title, "Night Drive");
    }

    size_t withCache = 0, without = 0;
    {
        zvtest::ScopedAllocationCounter counter;
        feed::dispatchDatagram (deckState.data(), deckState.size(), effect, keys);
        withCache = counter.count();
    }
    {
        zvtest::ScopedAllocationCounter counter;
        const auto e = dispatch (deckState);
        without = counter.count();
    }
    EXPECT_LE (withCache + 12, without)
        << withCache << " allocations with the cache, " << without << " without";
}

TEST (FeedProtocol, MissingKeysReadAsZero)
{
    const auto e = dispatch (datagram (1,
                                       [] (Packer& p)
                                       {
                                           p.pack_map (2);
                                           key (p, "Deck");
                                           p.pack (2);
                                           key (p, "BPM");
                                           p.pack_double (128.0);
                                       }));
    ASSERT_EQ (e.kind, DatagramEffect::Kind::deckState);
    EXPECT_EQ (e.deck.bpm, 128.0);
    EXPECT_EQ (e.deck.deck, 2);
    EXPECT_EQ (e.deck.pitch, 0.0);
    EXPECT_EQ (e.deck.position, 0.0);
    EXPECT_EQ (e.deck.eqHigh, 0.0f);
    EXPECT_EQ (e.deck.beat, 0);
}

TEST (FeedProtocol, DroppedDatagrams)
{
    const auto withDeck = [] (uint8_t type, auto packDeck)
    {
        return datagram (type,
                         [&] (Packer& p)
                         {
                             p.pack_map (1);
                             key (p, "Deck");
                             packDeck (p);
                         });
    };
    auto cutBody = fullDeckState (1);
    cutBody.resize (cutBody.size() - 3);

    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        { "empty datagram", {} },
        { "type 4", { 4, 0x80 } },
        { "type 9", { 9 } },
        { "deck 0", fullDeckState (0) },
        { "deck 5", fullDeckState (5) },
        { "deck -1 in metadata", withDeck (2, [] (Packer& p) { p.pack (-1); }) },
        { "deck as text", withDeck (1, [] (Packer& p) { p.pack (std::string ("2")); }) },
        { "no deck key", datagram (1,
                                   [] (Packer& p)
                                   {
                                       p.pack_map (1);
                                       key (p, "BPM");
                                       p.pack (120.0);
                                   }) },
        { "body not a map", datagram (1,
                                      [] (Packer& p)
                                      {
                                          p.pack_array (1);
                                          p.pack (2);
                                      }) },
        { "body cut short", cutBody },
        { "type byte only", { 1 } },
        { "type 5 \"Type\" \"Waveform\"", waveformChunk ("Waveform", true, 10, 0, "abc") },
        { "type 5 \"Type\" \"waveforms\"", waveformChunk ("waveforms", true, 10, 0, "abc") },
        { "type 5 \"Hash\" as a string", waveformChunk ("waveform", false, 10, 0, "abc") },
        { "type 5 without \"Hash\"", datagram (5,
                                               [] (Packer& p)
                                               {
                                                   p.pack_map (1);
                                                   key (p, "Type");
                                                   p.pack (std::string ("waveform"));
                                               }) },
        { "type 3 shorter than its header", std::vector<uint8_t> (44, 3) },
    };

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (dispatch (bytes).kind, DatagramEffect::Kind::none);
    }

    // A dropped datagram leaves nothing behind for the next one.
    EXPECT_EQ (dispatch (fullDeckState (4)).deckIndex, 3);
}

TEST (FeedProtocol, TrackMetaTakesStringsOnly)
{
    const auto e = dispatch (datagram (2,
                                       [] (Packer& p)
                                       {
                                           p.pack_map (5);
                                           key (p, "Deck");
                                           p.pack (3);
                                           key (p, "Title");
                                           p.pack (42);
                                           key (p, "Artist");
                                           p.pack (std::string ("Artïst"));
                                           key (p, "Album");
                                           p.pack (std::string (""));
                                           key (p, "FilePath");
                                           p.pack (std::string ("/music/a.mp3"));
                                       }));
    ASSERT_EQ (e.kind, DatagramEffect::Kind::trackMeta);
    EXPECT_EQ (e.deckIndex, 2);
    EXPECT_EQ (e.meta.deck, 3);
    EXPECT_EQ (e.meta.title, "");
    EXPECT_EQ (e.meta.artist, "Artïst");
    EXPECT_EQ (e.meta.filePath, "/music/a.mp3");
}

TEST (FeedProtocol, LargeChunkHeader)
{
    const std::string full32 = "0123456789abcdef0123456789abcdeX";
    auto e = dispatch (largeChunk (full32, 0x1'0000'0010ull, 0x01020304, "payload"));
    ASSERT_EQ (e.kind, DatagramEffect::Kind::chunk);
    EXPECT_EQ (e.chunk.kind, feed::ChunkKind::largeChunk);
    EXPECT_EQ (e.chunk.identifier, full32);
    EXPECT_EQ (e.chunk.totalSize, 0x1'0000'0010ull);
    EXPECT_EQ (e.chunk.index, 0x01020304u);
    EXPECT_EQ (std::string ((const char*) e.chunk.data, e.chunk.size), "payload");

    e = dispatch (largeChunk ("abc", 0, 0, "")); // exactly the header: no data
    ASSERT_EQ (e.kind, DatagramEffect::Kind::chunk);
    EXPECT_EQ (e.chunk.identifier, "abc");
    EXPECT_EQ (e.chunk.size, 0u);
}

TEST (FeedProtocol, WaveformChunkAndPayload)
{
    auto e = dispatch (waveformChunk ("waveform", true, 1234, 7, "chunk data"));
    ASSERT_EQ (e.kind, DatagramEffect::Kind::chunk);
    EXPECT_EQ (e.chunk.kind, feed::ChunkKind::waveformChunk);
    EXPECT_EQ (e.chunk.identifier, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ (e.chunk.totalSize, 1234u);
    EXPECT_EQ (e.chunk.index, 7u);
    EXPECT_EQ (std::string ((const char*) e.chunk.data, e.chunk.size), "chunk data");

    const auto payload = [] (const std::string& hash, const std::string& data)
    {
        auto bytes = datagram (0,
                               [&] (Packer& p)
                               {
                                   p.pack_map (2);
                                   key (p, "Hash");
                                   p.pack_bin ((uint32_t) hash.size());
                                   p.pack_bin_body (hash.data(), (uint32_t) hash.size());
                                   key (p, "Data");
                                   p.pack_bin ((uint32_t) data.size());
                                   p.pack_bin_body (data.data(), (uint32_t) data.size());
                               });
        bytes.erase (bytes.begin());
        return bytes;
    };

    std::string id;
    msgpack11::MsgPack::binary data;
    const auto good = payload ("fedcba9876543210fedcba9876543210", "WAVE");
    ASSERT_TRUE (feed::decodeWaveformPayload (good.data(), good.size(), id, data));
    EXPECT_EQ (id, "fedcba9876543210fedcba9876543210");
    EXPECT_EQ (std::string (data.begin(), data.end()), "WAVE");

    const auto noData = payload ("fedcba9876543210fedcba9876543210", "");
    EXPECT_FALSE (feed::decodeWaveformPayload (noData.data(), noData.size(), id, data));
    const auto noHash = payload ("", "WAVE");
    EXPECT_FALSE (feed::decodeWaveformPayload (noHash.data(), noHash.size(), id, data));
    EXPECT_FALSE (feed::decodeWaveformPayload (good.data(), good.size() - 1, id, data));
}

// A reassembled payload is judged before it is decoded: a map whose "Hash" and "Data" are
// binary, with a bounded number of values, so that a hostile payload of tiny integers never
// costs the receiver many times its size.
TEST (FeedProtocol, WaveformPayloadShapeIsCheckedBeforeDecoding)
{
    const std::string hash = "fedcba9876543210fedcba9876543210";
    const auto bin = [] (Packer& p, const std::string& bytes)
    {
        p.pack_bin ((uint32_t) bytes.size());
        p.pack_bin_body (bytes.data(), (uint32_t) bytes.size());
    };
    const auto ints = [] (Packer& p, uint32_t count)
    {
        p.pack_array (count);
        for (uint32_t i = 0; i < count; ++i)
            p.pack (i % 100);
    };

    struct Case
    {
        const char* what;
        std::function<void (Packer&)> pack;
        const char* data; // expected "Data" bytes; nullptr: refused
    };
    const std::vector<Case> cases = {
        { "hash and data",
          [&] (Packer& p)
          {
              p.pack_map (2);
              key (p, "Hash");
              bin (p, hash);
              key (p, "Data");
              bin (p, "WAVE");
          },
          "WAVE" },
        { "a few more small entries",
          [&] (Packer& p)
          {
              p.pack_map (4);
              key (p, "Version");
              p.pack (3);
              key (p, "Hash");
              bin (p, hash);
              key (p, "Tags");
              ints (p, 40);
              key (p, "Data");
              bin (p, "WAVE");
          },
          "WAVE" },
        { "100000 tiny integers beside them",
          [&] (Packer& p)
          {
              p.pack_map (3);
              key (p, "Junk");
              ints (p, 100000);
              key (p, "Hash");
              bin (p, hash);
              key (p, "Data");
              bin (p, "WAVE");
          },
          nullptr },
        { "data as an array of integers",
          [&] (Packer& p)
          {
              p.pack_map (2);
              key (p, "Hash");
              bin (p, hash);
              key (p, "Data");
              ints (p, 100000);
          },
          nullptr },
        { "hash as a string",
          [&] (Packer& p)
          {
              p.pack_map (2);
              key (p, "Hash");
              p.pack (hash);
              key (p, "Data");
              bin (p, "WAVE");
          },
          nullptr },
        { "an array, not a map",
          [&] (Packer& p)
          {
              p.pack_array (4);
              key (p, "Hash");
              bin (p, hash);
              key (p, "Data");
              bin (p, "WAVE");
          },
          nullptr },
        { "repeated data: the first counts (binary)",
          [&] (Packer& p)
          {
              p.pack_map (3);
              key (p, "Hash");
              bin (p, hash);
              key (p, "Data");
              bin (p, "FIRST");
              key (p, "Data");
              ints (p, 3);
          },
          "FIRST" },
        { "repeated data: the first counts (not binary)",
          [&] (Packer& p)
          {
              p.pack_map (3);
              key (p, "Hash");
              bin (p, hash);
              key (p, "Data");
              ints (p, 3);
              key (p, "Data");
              bin (p, "SECOND");
          },
          nullptr },
        { "keys as binary are not the text keys",
          [&] (Packer& p)
          {
              p.pack_map (2);
              bin (p, "Hash");
              bin (p, hash);
              bin (p, "Data");
              bin (p, "WAVE");
          },
          nullptr },
    };

    for (const auto& c : cases)
    {
        auto bytes = datagram (0, c.pack);
        bytes.erase (bytes.begin());

        std::string id;
        msgpack11::MsgPack::binary data;
        const bool decoded = feed::decodeWaveformPayload (bytes.data(), bytes.size(), id, data);
        EXPECT_EQ (feed::waveformPayloadHasShape (bytes.data(), bytes.size()), c.data != nullptr)
            << c.what;
        ASSERT_EQ (decoded, c.data != nullptr) << c.what;
        if (decoded)
        {
            EXPECT_EQ (id, hash) << c.what;
            EXPECT_EQ (std::string (data.begin(), data.end()), c.data) << c.what;
        }

        // Cut anywhere, no payload is taken.
        for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 64)
            EXPECT_FALSE (feed::decodeWaveformPayload (bytes.data(), cut, id, data))
                << c.what << ", cut at " << cut;
    }
}

// What decoding an accepted payload costs. Each case is the densest payload the walk still
// accepts: as many copies of one cheap value as fit beside a waveform of 256 KiB (found by
// bisection, so a looser bound lets more through). Whatever the values, the decode asks for at
// most a few times the payload's size.
TEST (FeedProtocol, DecodingAnAcceptedPayloadCostsAFewTimesItsSize)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> element; // repeated in an array under "Junk"
    };
    const Case cases[] = {
        { "tiny integers", { 0x01 } },
        { "nils", { 0xc0 } },
        { "empty maps", { 0x80 } },
        { "empty arrays", { 0x90 } },
        { "empty strings", { 0xa0 } },
        { "empty binaries", { 0xc4, 0x00 } },
        { "one-byte extensions", { 0xd4, 0x01, 0x00 } },
        { "arrays holding an empty map", { 0x91, 0x80 } },
        { "nothing but the waveform", {} },
    };
    const std::string hash = "fedcba9876543210fedcba9876543210";
    const std::string waveform (256 * 1024, '\x2a');
    const uint32_t mostElements = 2 * (uint32_t) waveform.size();

    for (const auto& c : cases)
    {
        // { "Junk": [element x n], "Hash": <hash>, "Data": <waveform> }
        const auto build = [&] (uint32_t n)
        {
            msgpack::sbuffer buffer;
            Packer p (buffer);
            p.pack_map (3);
            key (p, "Junk");
            p.pack_array (n);
            std::vector<uint8_t> bytes ((const uint8_t*) buffer.data(),
                                        (const uint8_t*) buffer.data() + buffer.size());
            for (uint32_t i = 0; i < n; ++i)
                bytes.insert (bytes.end(), c.element.begin(), c.element.end());

            msgpack::sbuffer rest;
            Packer q (rest);
            key (q, "Hash");
            q.pack_bin ((uint32_t) hash.size());
            q.pack_bin_body (hash.data(), (uint32_t) hash.size());
            key (q, "Data");
            q.pack_bin ((uint32_t) waveform.size());
            q.pack_bin_body (waveform.data(), (uint32_t) waveform.size());
            bytes.insert (bytes.end(), (const uint8_t*) rest.data(),
                          (const uint8_t*) rest.data() + rest.size());
            return bytes;
        };
        const auto accepted = [&] (uint32_t n)
        {
            const auto bytes = build (n);
            return feed::waveformPayloadHasShape (bytes.data(), bytes.size());
        };

        uint32_t n = 0; // the most elements accepted
        if (! c.element.empty())
        {
            ASSERT_TRUE (accepted (0)) << c.what;
            uint32_t refused = mostElements;
            if (accepted (refused))
                n = refused;
            while (refused - n > 1)
            {
                const uint32_t middle = n + (refused - n) / 2;
                (accepted (middle) ? n : refused) = middle;
            }
        }
        const auto payload = build (n);

        std::string id;
        msgpack11::MsgPack::binary data;
        size_t asked = 0;
        {
            zvtest::ScopedAllocationCounter counter;
            ASSERT_TRUE (feed::decodeWaveformPayload (payload.data(), payload.size(), id, data))
                << c.what;
            asked = counter.bytes();
        }
        EXPECT_EQ (data.size(), waveform.size()) << c.what;
        EXPECT_LT ((double) asked, 4.0 * (double) payload.size())
            << c.what << " (" << n << " of them): " << asked << " bytes asked for a payload of "
            << payload.size() << " bytes";
    }
}

TEST (FeedProtocol, ReplyDatagrams)
{
    EXPECT_EQ (feed::helloDatagram()[0], 9);
    EXPECT_EQ (feed::waveformRequestDatagram (4), (std::array<uint8_t, 2> { 3, 4 }));
    EXPECT_EQ (feed::replyAddressFor ("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ (feed::replyAddressFor (""), "255.255.255.255");
    EXPECT_EQ (feed::replyAddressFor ("127.0.0.2"), "255.255.255.255");
    EXPECT_EQ (feed::replyAddressFor ("192.168.1.10"), "255.255.255.255");
}
