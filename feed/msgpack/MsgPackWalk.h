#pragma once

#include <cstddef>
#include <cstdint>

/** A walk over encoded MessagePack that builds nothing: it finds where values begin and end
    and counts them, so that input from the network can be judged (its shape, how many values
    decoding it would create) before any value is allocated.

    Plain C++ with no framework dependency, like the decoder. */
namespace msgpack11
{

/** The header of one encoded value. */
struct EncodedHeader
{
    enum class Kind
    {
        scalar, // nil, booleans, numbers: no body beyond `bodySize` bytes
        string,
        binary,
        extension,
        array,
        map
    };

    Kind kind = Kind::scalar;
    const uint8_t* body = nullptr; // first byte after the header
    uint64_t bodySize = 0;         // bytes of a string/binary/extension/number body
    uint64_t elements = 0;         // values that follow an array (count) or map (2 * count)
};

/** Reads the header of the value at `pos`; false when the input ends inside it or holds the
    unused type byte 0xc1. Checks only the header: a body may still run past `end`. */
bool readEncodedHeader (const uint8_t* pos, const uint8_t* end, EncodedHeader& out);

/** Skips one whole value (with everything inside it) starting at `pos` and returns the position
    after it; nullptr when the input ends first, holds 0xc1, or when `values` (which counts every
    value met, containers and their elements alike) would exceed `maxValues`. Runs in time
    linear in the bytes skipped, without recursion or allocation, whatever the nesting. */
const uint8_t* skipEncodedValue (const uint8_t* pos, const uint8_t* end, uint64_t& values,
                                 uint64_t maxValues);

} // namespace msgpack11
