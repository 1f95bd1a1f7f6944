#pragma once

#include "feed/FeedProtocol.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

/** Reassembly of chunked payloads (both chunk kinds) into whole payloads.

    Chunks may arrive in any order and more than once; a payload is complete when the bytes of
    its distinct chunks add up to the announced total (for waveform chunks, a non-zero total).
    The completed payload is the chunks' data in ascending index order.

    The input comes from the network, so memory is bounded:
    - only plain identifiers (32 lower-case hex digits) are accepted, so nothing else can ever
      become a file name;
    - a payload may announce at most `Limits::maxPayloadBytes` (16 MiB);
    - all unfinished payloads together hold at most `Limits::maxHeldBytes` (64 MiB, counting a
      fixed overhead per chunk and per payload so that empty chunks are not free); when a new
      chunk does not fit, the least recently active other payloads are dropped to make room;
    - a payload that has received nothing for `Limits::idleDropMs` (10 minutes) is dropped.
    A real waveform (20 minutes at 150 points per second with colours) is under 1 MB and
    arrives within seconds, so these limits never touch one.

    Not thread-safe: owned and used by the receiver thread only. Times are the wrapping
    millisecond counter, passed in by the caller. */
class ChunkReassembly
{
public:
    struct Limits
    {
        uint64_t maxPayloadBytes = 16u * 1024 * 1024;
        uint64_t maxHeldBytes = 64u * 1024 * 1024;
        uint32_t idleDropMs = 10 * 60 * 1000;
    };

    struct Completed
    {
        feed::ChunkKind kind;
        std::string identifier;
        std::vector<uint8_t> payload;
    };

    ChunkReassembly() = default;
    explicit ChunkReassembly (Limits limitsIn)
        : limits (limitsIn)
    {
    }

    /** Takes one chunk (its data is copied); returns the payload when this chunk completes it,
        after which the payload's entry is gone. */
    std::optional<Completed> add (const feed::Chunk& chunk, uint32_t nowMs);

    size_t pendingPayloads() const { return largePackets.size(); }
    uint64_t heldBytes() const { return held; }

    static constexpr uint64_t chunkOverheadBytes = 96;
    static constexpr uint64_t payloadOverheadBytes = 256;

private:
    struct LargePacket
    {
        uint64_t totalSize = 0;
        uint64_t receivedSize = 0;
        std::map<uint64_t, std::vector<uint8_t>> chunks; // by index: repeats are found at once
        uint64_t heldBytes = 0;
        uint32_t lastActivityMs = 0;
    };

    void dropIdle (uint32_t nowMs);
    bool makeRoom (uint64_t bytes, const std::string& keep);
    void erase (std::unordered_map<std::string, LargePacket>::iterator entry);

    Limits limits;
    std::unordered_map<std::string, LargePacket> largePackets;
    uint64_t held = 0;
    uint32_t lastSweepMs = 0;
};
