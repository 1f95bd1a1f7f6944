/*
 * Collects the chunks of large feed payloads by identifier until each payload is whole, under a
 * byte budget. add() files each chunk and charges its size plus a fixed overhead to the shared
 * held count. makeRoom() evicts the quietest other payloads when a charge would exceed the budget,
 * and dropIdle() discards payloads left untouched too long. Every removal goes through erase(),
 * which keeps held equal to the sum of the entries' heldBytes.
 */
#include "ChunkReassembly.h"

#include "feed/PlainWaveformId.h"

std::optional<ChunkReassembly::Completed> ChunkReassembly::add (const feed::Chunk& chunk,
                                                                uint32_t nowMs)
{
    // Sweeping walks every entry, so it is done at most once a second.
    if ((uint32_t) (nowMs - lastSweepMs) >= 1000)
    {
        lastSweepMs = nowMs;
        dropIdle (nowMs);
    }

    // A chunk failing either check is dropped before any state changes, so it never creates an
    // entry.
    if (! isPlainWaveformId (chunk.identifier) || chunk.totalSize > limits.maxPayloadBytes)
        return std::nullopt;

    auto entry = largePackets.find (chunk.identifier);
    if (entry == largePackets.end())
    {
        // The new entry's fixed cost is reserved before it exists, so there is no entry yet to
        // keep from eviction.
        if (! makeRoom (payloadOverheadBytes, {}))
            return std::nullopt;
        entry = largePackets.emplace (chunk.identifier, LargePacket {}).first;
        entry->second.heldBytes = payloadOverheadBytes;
        held += payloadOverheadBytes;
    }

    auto& packet = entry->second;
    packet.lastActivityMs = nowMs;
    packet.totalSize = chunk.totalSize; // every chunk restates the total

    // A repeated index is neither stored nor charged again, but it still refreshes activity and
    // can finish the packet.
    if (packet.chunks.count (chunk.index) == 0)
    {
        const auto cost = chunk.size + chunkOverheadBytes;
        // Passing this entry's key keeps makeRoom from evicting the packet being filled.
        if (packet.receivedSize + chunk.size > limits.maxPayloadBytes
            || ! makeRoom (cost, entry->first))
            return std::nullopt;

        packet.chunks.emplace (chunk.index,
                               std::vector<uint8_t> (chunk.data, chunk.data + chunk.size));
        packet.receivedSize += chunk.size;
        packet.heldBytes += cost;
        held += cost;
    }

    // A zero total completes only for the largeChunk kind; other kinds need some data.
    const bool complete = packet.receivedSize == packet.totalSize
                          && (chunk.kind == feed::ChunkKind::largeChunk || packet.totalSize != 0);
    if (! complete)
        return std::nullopt;

    Completed done { chunk.kind, entry->first, {} };
    done.payload.reserve ((size_t) packet.receivedSize);
    for (const auto& [index, data] : packet.chunks)
        done.payload.insert (done.payload.end(), data.begin(), data.end());

    // erase releases the packet's held bytes, and packet must not be used after it.
    erase (entry);
    return done;
}

void ChunkReassembly::dropIdle (uint32_t nowMs)
{
    for (auto it = largePackets.begin(); it != largePackets.end();)
    {
        // next is taken first because erase invalidates it.
        auto next = std::next (it);
        // Unsigned subtraction keeps ages right across a wrap of the millisecond clock.
        if ((uint32_t) (nowMs - it->second.lastActivityMs) >= limits.idleDropMs)
            erase (it);
        it = next;
    }
}

bool ChunkReassembly::makeRoom (uint64_t bytes, const std::string& keep)
{
    while (held + bytes > limits.maxHeldBytes)
    {
        // Drop the payload that has been quiet the longest (wrapping clock: the largest age).
        auto oldest = largePackets.end();
        // A difference above half the range means it lies earlier: with 5 and 10, 5 - 10 wraps to
        // 0xFFFFFFFB, so 5 counts as older.
        for (auto it = largePackets.begin(); it != largePackets.end(); ++it)
            if (it->first != keep
                && (oldest == largePackets.end()
                    || it->second.lastActivityMs - oldest->second.lastActivityMs > 0x80000000u))
                oldest = it;

        // Nothing but the kept packet remains and the bytes still do not fit, so the caller
        // rejects the chunk.
        if (oldest == largePackets.end())
            return false;
        erase (oldest);
    }
    return true;
}

void ChunkReassembly::erase (std::unordered_map<std::string, LargePacket>::iterator entry)
{
    held -= entry->second.heldBytes;
    largePackets.erase (entry);
}
