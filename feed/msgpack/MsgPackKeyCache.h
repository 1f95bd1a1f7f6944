#pragma once

#include "MsgPack.h"

#include <array>

namespace msgpack11
{
/** Recently decoded short map keys. A sender repeats the same keys in every message; handing
    out the same immutable string value again saves an allocation and a copy per key. Bounded:
    64 slots of keys up to 31 bytes; each key has two, and a clash in both overwrites one.

    Owned by whoever decodes (the receive thread keeps one beside its other decoding state) and
    used by one thread at a time; the values it hands out are shared and outlive it. Never a
    `thread_local`: MinGW frees such storage before the destructor runs, at every thread's end. */
class KeyCache
{
public:
    /** The string value of these bytes, from the cache when it holds them. */
    MsgPack get (const uint8_t* bytes, size_t length);

private:
    std::array<MsgPack, 64> slots;
};
} // namespace msgpack11
