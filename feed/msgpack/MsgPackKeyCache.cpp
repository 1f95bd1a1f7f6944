#include "MsgPackKeyCache.h"
#include "MsgPackValues.h"

#include <cstring>

namespace msgpack11
{
MsgPack KeyCache::get (const uint8_t* bytes, size_t length)
{
    uint32_t hash = 2166136261u; // FNV-1a
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ bytes[i]) * 16777619u;

    // Two places from different bits of the hash, so that keys whose low bits agree (the feed's
    // "Deck" and "Position2" do) are both kept instead of replacing each other in every message.
    auto& first = slots[hash & (slots.size() - 1)];
    auto& second = slots[(hash >> 16) & (slots.size() - 1)];
    for (auto* slot : { &first, &second })
    {
        const auto& cached = slot->string_value();
        if (slot->type() == MsgPack::STRING && cached.size() == length
            && std::memcmp (cached.data(), bytes, length) == 0)
            return *slot;
    }

    auto& slot = first.type() == MsgPack::STRING ? second : first;
    slot = MsgPack (std::make_shared<MsgPackString> (std::string ((const char*) bytes, length)));
    return slot;
}
} // namespace msgpack11
