// libFuzzer target: any datagram through dispatchDatagram; chunk data is read in full and a
// chunk's data is also tried as a reassembled waveform payload.
#include "feed/FeedProtocol.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto effect = feed::dispatchDatagram (data, size);

    switch (effect.kind)
    {
        case feed::DatagramEffect::Kind::deckState:
        case feed::DatagramEffect::Kind::trackMeta:
            if (effect.deckIndex < 0 || effect.deckIndex > 3)
                std::abort();
            break;

        case feed::DatagramEffect::Kind::chunk:
        {
            unsigned sum = 0;
            for (size_t i = 0; i < effect.chunk.size; ++i)
                sum += effect.chunk.data[i];
            (void) sum;

            std::string identifier;
            msgpack11::MsgPack::binary payload;
            feed::decodeWaveformPayload (effect.chunk.data, effect.chunk.size, identifier, payload);
            break;
        }

        case feed::DatagramEffect::Kind::none:
            break;
    }
    return 0;
}
