// Reassembly of chunked payloads: order, repeats, completion rules and the memory bounds.
#include "feed/ChunkReassembly.h"

#include <gtest/gtest.h>

namespace
{
const std::string idA = "0123456789abcdef0123456789abcdef";
const std::string idB = "fedcba9876543210fedcba9876543210";

feed::Chunk chunk (feed::ChunkKind kind, const std::string& id, uint64_t total, uint64_t index,
                   const std::string& data)
{
    static std::vector<std::string> keepAlive; // chunk data must outlive the call
    keepAlive.push_back (data);
    feed::Chunk c;
    c.kind = kind;
    c.identifier = id;
    c.totalSize = total;
    c.index = index;
    c.data = reinterpret_cast<const uint8_t*> (keepAlive.back().data());
    c.size = keepAlive.back().size();
    return c;
}

std::string text (const std::vector<uint8_t>& bytes)
{
    return { bytes.begin(), bytes.end() };
}

constexpr auto large = feed::ChunkKind::largeChunk;
constexpr auto waveform = feed::ChunkKind::waveformChunk;
} // namespace

TEST (ChunkReassembly, OrdersByIndexAndIgnoresRepeats)
{
    for (auto kind : { large, waveform })
    {
        ChunkReassembly r;
        EXPECT_FALSE (r.add (chunk (kind, idA, 9, 2, "ccc"), 10));
        EXPECT_FALSE (r.add (chunk (kind, idA, 9, 0, "aaa"), 20));
        EXPECT_FALSE (r.add (chunk (kind, idA, 9, 0, "xxx"), 25)); // repeat: ignored
        EXPECT_FALSE (r.add (chunk (kind, idB, 4, 0, "zz"), 26));  // another payload meanwhile
        const auto done = r.add (chunk (kind, idA, 9, 1, "bbb"), 30);
        ASSERT_TRUE (done);
        EXPECT_EQ (done->identifier, idA);
        EXPECT_EQ (done->kind, kind);
        EXPECT_EQ (text (done->payload), "aaabbbccc");
        EXPECT_EQ (r.pendingPayloads(), 1u); // idA's entry removed, idB's kept
    }
}

TEST (ChunkReassembly, ZeroTotalCompletesOnlyForLargeChunks)
{
    ChunkReassembly r;
    const auto empty = r.add (chunk (large, idA, 0, 0, ""), 1);
    ASSERT_TRUE (empty);
    EXPECT_TRUE (empty->payload.empty());

    EXPECT_FALSE (r.add (chunk (waveform, idB, 0, 0, ""), 1));
    EXPECT_FALSE (r.add (chunk (waveform, idB, 0, 1, ""), 2));
    EXPECT_EQ (r.pendingPayloads(), 1u);

    // The latest chunk's total counts: a restated total can complete what is held.
    ChunkReassembly restated;
    EXPECT_FALSE (restated.add (chunk (large, idA, 10, 0, "abc"), 1));
    const auto done = restated.add (chunk (large, idA, 3, 0, "abc"), 2);
    ASSERT_TRUE (done);
    EXPECT_EQ (text (done->payload), "abc");
}

TEST (ChunkReassembly, RefusesIdentifiersThatAreNotPlain)
{
    ChunkReassembly r;
    for (const std::string id :
         { "../x", "a/b", "abc", "", "0123456789ABCDEF0123456789abcdef",
           "0123456789abcdeg0123456789abcdef", "0123456789abcdef0123456789abcdef0" })
        EXPECT_FALSE (r.add (chunk (large, id, 0, 0, ""), 1)) << id;
    EXPECT_EQ (r.pendingPayloads(), 0u);
    EXPECT_EQ (r.heldBytes(), 0u);
}

TEST (ChunkReassembly, MemoryIsBounded)
{
    ChunkReassembly::Limits limits;
    limits.maxPayloadBytes = 1000;
    limits.maxHeldBytes = 3000;
    limits.idleDropMs = 60000;

    ChunkReassembly r (limits);

    // An announced total above the cap is refused outright.
    EXPECT_FALSE (r.add (chunk (large, idA, 1001, 0, "a"), 0));
    EXPECT_EQ (r.pendingPayloads(), 0u);

    // Distinct empty chunks are not free: the bytes held stay within the cap.
    for (uint64_t i = 0; i < 100000; ++i)
        r.add (chunk (waveform, idA, 1000, i, ""), 0);
    EXPECT_LE (r.heldBytes(), limits.maxHeldBytes);

    // A new payload makes room by dropping the least recently active one.
    EXPECT_FALSE (r.add (chunk (large, idB, 800, 0, std::string (700, 'b')), 10));
    EXPECT_LE (r.heldBytes(), limits.maxHeldBytes);
    const auto done = r.add (chunk (large, idB, 800, 1, std::string (100, 'c')), 20);
    ASSERT_TRUE (done);
    EXPECT_EQ (done->payload.size(), 800u);
    EXPECT_EQ (r.pendingPayloads(), 0u); // idA's was dropped for it
    EXPECT_EQ (r.heldBytes(), 0u);

    // Received data beyond the cap is refused even when the total is restated.
    EXPECT_FALSE (r.add (chunk (large, idA, 1000, 0, std::string (900, 'a')), 30));
    EXPECT_FALSE (r.add (chunk (large, idA, 1000, 1, std::string (200, 'a')), 30));
    EXPECT_EQ (r.heldBytes(),
               900u + ChunkReassembly::chunkOverheadBytes + ChunkReassembly::payloadOverheadBytes);
}

TEST (ChunkReassembly, IdlePayloadsAreDropped)
{
    ChunkReassembly::Limits limits;
    limits.idleDropMs = 60000;
    ChunkReassembly r (limits);

    const uint32_t start = 0xffff0000u; // across the counter's wrap
    r.add (chunk (large, idA, 10, 0, "12345"), start);
    r.add (chunk (large, idB, 10, 0, "12345"), start + 50000);
    r.add (chunk (large, idB, 10, 1, "x"), start + 60000); // sweeps: idA idle for 60 s
    EXPECT_EQ (r.pendingPayloads(), 1u);

    const auto done = r.add (chunk (large, idB, 10, 2, "yyyy"), start + 61000);
    ASSERT_TRUE (done);
    EXPECT_EQ (text (done->payload), "12345xyyyy");
}

// With two payloads that could make room, the one quiet the longest goes (not the oldest, not
// the newest), and only as many as needed.
TEST (ChunkReassembly, MakesRoomByDroppingTheLeastRecentlyActiveFirst)
{
    const std::string idC = "00000000000000000000000000000000";
    ChunkReassembly::Limits limits;
    limits.maxPayloadBytes = 1000;
    limits.maxHeldBytes = 2000;
    limits.idleDropMs = 600000;

    for (const bool touchA : { false, true })
    {
        SCOPED_TRACE (touchA ? "A touched after B" : "A untouched");
        ChunkReassembly r (limits);
        r.add (chunk (large, idA, 1000, 0, std::string (300, 'a')), 0);
        r.add (chunk (large, idB, 1000, 0, std::string (300, 'b')), 10);
        if (touchA)
            r.add (chunk (large, idA, 1000, 0, "repeat"), 15); // a repeat is activity too
        EXPECT_EQ (r.pendingPayloads(), 2u);

        // Room for a third payload's chunk needs one of them gone.
        EXPECT_FALSE (r.add (chunk (large, idC, 1000, 0, std::string (500, 'c')), 20));
        EXPECT_EQ (r.pendingPayloads(), 2u);
        EXPECT_LE (r.heldBytes(), limits.maxHeldBytes);

        const auto& kept = touchA ? idA : idB;
        const auto& dropped = touchA ? idB : idA;
        const auto done = r.add (chunk (large, kept, 1000, 1, std::string (700, 'k')), 30);
        ASSERT_TRUE (done);
        EXPECT_EQ (done->identifier, kept);
        EXPECT_EQ (done->payload.size(), 1000u);
        EXPECT_FALSE (r.add (chunk (large, dropped, 1000, 1, std::string (700, 'd')), 40));
    }
}
