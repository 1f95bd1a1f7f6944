// libFuzzer target: a sequence of chunks of both kinds, for a few payloads at once, through
// ChunkReassembly with small limits (so that eviction, idle drops and the caps are reached), each
// completed waveform-chunk payload then through decodeWaveformPayload. Checked besides the
// sanitizers: the bytes held never exceed the cap, nothing is held once no payload is pending,
// and a completed payload is exactly as long as its total and not longer than the payload cap.
#include "feed/ChunkReassembly.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

namespace
{
const char* const identifiers[] = {
    "0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210",
    "00000000000000000000000000000000",
    "0123456789ABCDEF0123456789abcdef", // not plain: refused
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);

    ChunkReassembly::Limits limits;
    limits.maxPayloadBytes = 4096;
    limits.maxHeldBytes = 12000;
    limits.idleDropMs = 5000;
    ChunkReassembly reassembly (limits);

    uint32_t now = input.ConsumeIntegral<uint32_t>(); // any start, the counter wraps
    feed::Chunk chunk; // reused: assigning an identifier then allocates nothing
    while (input.remaining_bytes() > 0)
    {
        chunk.kind =
            input.ConsumeBool() ? feed::ChunkKind::largeChunk : feed::ChunkKind::waveformChunk;
        chunk.identifier = identifiers[input.ConsumeIntegralInRange<size_t> (0, 3)];
        chunk.totalSize = input.ConsumeBool() ? input.ConsumeIntegralInRange<uint64_t> (0, 5000)
                                              : input.ConsumeIntegral<uint64_t>();
        chunk.index = input.ConsumeIntegralInRange<uint64_t> (0, 40);
        const auto bytes =
            input.ConsumeBytes<uint8_t> (input.ConsumeIntegralInRange<size_t> (0, 700));
        chunk.data = bytes.data();
        chunk.size = bytes.size();
        now += input.ConsumeIntegralInRange<uint32_t> (0, 3000);

        const auto completed = reassembly.add (chunk, now);

        if (reassembly.heldBytes() > limits.maxHeldBytes)
            std::abort();
        if (reassembly.pendingPayloads() == 0 && reassembly.heldBytes() != 0)
            std::abort();
        if (completed)
        {
            if (completed->payload.size() != chunk.totalSize
                || completed->payload.size() > limits.maxPayloadBytes
                || completed->identifier != chunk.identifier || completed->kind != chunk.kind)
                std::abort();

            if (completed->kind == feed::ChunkKind::waveformChunk)
            {
                std::string identifier;
                msgpack11::MsgPack::binary payload;
                feed::decodeWaveformPayload (completed->payload.data(), completed->payload.size(),
                                             identifier, payload);
            }
        }
    }
    return 0;
}
