// libFuzzer target: any byte string through MsgPack::parse, then through every accessor of
// the result, must neither crash nor trip the address/undefined-behaviour sanitizers.
#include "feed/msgpack/MsgPack.h"

#include <cstdlib>

using msgpack11::MsgPack;

namespace
{
void touch (const MsgPack& value, int depth)
{
    (void) value.type();
    (void) value.float32_value();
    (void) value.float64_value();
    (void) value.int8_value();
    (void) value.int32_value();
    (void) value.int64_value();
    (void) value.uint8_value();
    (void) value.uint64_value();
    (void) value.bool_value();
    (void) value.string_value().size();
    (void) value.binary_items().size();
    (void) value.extension_items().second.size();
    (void) value["Deck"];
    (void) value[0];

    if (depth > 300)
        return;
    for (const auto& item : value.array_items())
        touch (item, depth + 1);
    for (const auto& [key, item] : value.object_items())
    {
        touch (key, depth + 1);
        touch (item, depth + 1);
        if (! (key == key) || key < key)
            std::abort(); // ordering must be irreflexive, equality reflexive
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::string error;
    const auto value = MsgPack::parse (data, size, error);

    if (! error.empty())
    {
        if (! value.is_null() || (error != "end of buffer." && error != "format error."))
            std::abort();
        return 0;
    }

    touch (value, 0);
    return 0;
}
