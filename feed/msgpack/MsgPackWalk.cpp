/*
 * Walks encoded MessagePack without building values: readEncodedHeader decodes one type byte and
 * any length that follows into an EncodedHeader, and skipEncodedValue drives it in a loop to step
 * over one whole value. The header separates bytes that belong to the value itself (bodySize) from
 * nested values that follow it (elements), so the walk never needs to look inside a container.
 * Scalars and fix formats come from the type byte alone. Other formats use a Format row that says
 * how many length bytes to read and what to add to that length. The caller's `values` counter runs
 * across calls, so one limit can cover a whole message.
 */
#include "MsgPackWalk.h"

namespace msgpack11
{
namespace
{
// Reads `bytes` bytes as one unsigned big-endian number, the order MessagePack uses for lengths;
// for example 0x01 0x02 with bytes 2 gives 258. With bytes 0 it reads nothing and gives 0, which
// is what the fixed-size formats pass.
uint64_t readBigEndian (const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// One row of the type-byte table: readEncodedHeader reads `lengthBytes` bytes of length, then
// either takes that length as the element count or adds `fixedSize` to it to get the body size.
struct Format
{
    EncodedHeader::Kind kind;
    int lengthBytes;     // bytes of the length/count after the type byte (0: fixed)
    uint64_t fixedSize;  // body bytes of a scalar, or the extension's type byte
    bool countsElements; // the length is an element count (array, map)
};
} // namespace

// Returns true without checking that the body or the elements fit before `end`; skipEncodedValue
// makes that check.
bool readEncodedHeader (const uint8_t* pos, const uint8_t* end, EncodedHeader& out)
{
    using Kind = EncodedHeader::Kind;
    if (pos == nullptr || pos >= end)
        return false;

    const auto first = *pos++;
    // Resetting here makes every branch start from a scalar with no body and no elements, so
    // positive and negative fixints need no fields of their own.
    out = {};

    // Fix formats carry their size in the type byte.
    if (first <= 0x7f || first >= 0xe0)
    {
        out.body = pos;
        return true;
    }
    if (first <= 0x8f)
    {
        out.kind = Kind::map;
        // A map counts keys and values separately, so 0x82 (two pairs) gives 4 elements to walk.
        out.elements = 2u * (first & 0x0f);
        out.body = pos;
        return true;
    }
    if (first <= 0x9f)
    {
        out.kind = Kind::array;
        out.elements = first & 0x0f;
        out.body = pos;
        return true;
    }
    if (first <= 0xbf)
    {
        out.kind = Kind::string;
        // The low five bits are the byte length, so 0xa5 gives a 5-byte body that starts right
        // after the type byte.
        out.bodySize = first & 0x1f;
        out.body = pos;
        return true;
    }

    // Every byte from 0xc0 to 0xdf that reaches here is either given a row below or rejected by
    // the default case.
    Format f {};
    switch (first)
    {
        case 0xc0:
        case 0xc2:
        case 0xc3:
            f = { Kind::scalar, 0, 0, false };
            break;
        case 0xc4:
            f = { Kind::binary, 1, 0, false };
            break;
        case 0xc5:
            f = { Kind::binary, 2, 0, false };
            break;
        case 0xc6:
            f = { Kind::binary, 4, 0, false };
            break;
        case 0xc7:
            // The extra 1 counts the extension's type byte: an 0xc7 whose length byte is 3 gets a
            // bodySize of 4.
            f = { Kind::extension, 1, 1, false };
            break;
        case 0xc8:
            f = { Kind::extension, 2, 1, false };
            break;
        case 0xc9:
            f = { Kind::extension, 4, 1, false };
            break;
        case 0xca:
            f = { Kind::scalar, 0, 4, false };
            break;
        case 0xcb:
            f = { Kind::scalar, 0, 8, false };
            break;
        case 0xcc:
        case 0xd0:
            f = { Kind::scalar, 0, 1, false };
            break;
        case 0xcd:
        case 0xd1:
            f = { Kind::scalar, 0, 2, false };
            break;
        case 0xce:
        case 0xd2:
            f = { Kind::scalar, 0, 4, false };
            break;
        case 0xcf:
        case 0xd3:
            f = { Kind::scalar, 0, 8, false };
            break;
        case 0xd4:
            // A fixext has no length field, so its whole body, one type byte plus 1 to 16 data
            // bytes, goes into fixedSize.
            f = { Kind::extension, 0, 1 + 1, false };
            break;
        case 0xd5:
            f = { Kind::extension, 0, 1 + 2, false };
            break;
        case 0xd6:
            f = { Kind::extension, 0, 1 + 4, false };
            break;
        case 0xd7:
            f = { Kind::extension, 0, 1 + 8, false };
            break;
        case 0xd8:
            f = { Kind::extension, 0, 1 + 16, false };
            break;
        case 0xd9:
            f = { Kind::string, 1, 0, false };
            break;
        case 0xda:
            f = { Kind::string, 2, 0, false };
            break;
        case 0xdb:
            f = { Kind::string, 4, 0, false };
            break;
        case 0xdc:
            f = { Kind::array, 2, 0, true };
            break;
        case 0xdd:
            f = { Kind::array, 4, 0, true };
            break;
        case 0xde:
            f = { Kind::map, 2, 0, true };
            break;
        case 0xdf:
            f = { Kind::map, 4, 0, true };
            break;
        default:
            return false; // 0xc1, never used
    }

    // Only the length field has to be present; a body that is too short is left for the caller to
    // find.
    if ((size_t) (end - pos) < (size_t) f.lengthBytes)
        return false;
    // A length is at most 4 bytes, so the body size below, at most 0xffffffff plus 17, cannot
    // overflow 64 bits.
    const auto length = readBigEndian (pos, f.lengthBytes);
    pos += f.lengthBytes;

    out.kind = f.kind;
    out.body = pos;
    if (f.countsElements)
        out.elements = f.kind == Kind::map ? 2 * length : length;
    else
        out.bodySize = length + f.fixedSize;
    return true;
}

// Trace: for 0x92 0x01 0xa1 'x', the array sets pending to 2, then the scalar and the one-byte
// string each take one, and the walk returns `end` with `values` raised by 3.
const uint8_t* skipEncodedValue (const uint8_t* pos, const uint8_t* end, uint64_t& values,
                                 uint64_t maxValues)
{
    // Values still to skip: containers add their elements, so no stack is needed.
    uint64_t pending = 1;
    while (pending > 0)
    {
        EncodedHeader header;
        // Checked before the increment, so `values` never goes past `maxValues`: with a limit of
        // 3, an array of two scalars passes and an array of three fails at its fourth value.
        if (values >= maxValues || ! readEncodedHeader (pos, end, header))
            return nullptr;
        ++values;
        --pending;

        // The body must fit before `end` before `pos` is moved past it, so `pos` never leaves the
        // input.
        if ((uint64_t) (end - header.body) < header.bodySize)
            return nullptr;
        pos = header.body + header.bodySize;

        // Every value still to come takes at least one byte: more than remain means the input
        // ends early (checked in two steps, so the sum cannot overflow).
        const auto remaining = (uint64_t) (end - pos);
        if (header.elements > remaining)
            return nullptr;
        pending += header.elements;
        if (pending > remaining)
            return nullptr;
    }
    // `pos` is just past the last byte of the value's last nested element.
    return pos;
}

} // namespace msgpack11
