#include "MsgPackKeyCache.h"
#include "MsgPackValues.h"

#include <array>
#include <cstring>

/*  The decoder: one type byte selects a reader from a 256-entry table built once.

    Inputs come from the network, so every length and count is checked against the bytes that
    remain before anything is reserved or looped over: a string or binary needs its length in
    bytes, an array at least one byte per element and a map two per entry. A declared size the
    input cannot satisfy fails with "end of buffer." at once, whatever it announces.
*/
namespace msgpack11
{
namespace
{
const char* const endOfBuffer = "end of buffer.";
const char* const formatError = "format error.";

struct Parser
{
    const uint8_t* pos;
    const uint8_t* end;
    KeyCache* keys = nullptr;
    const char* failure = nullptr;

    size_t remaining() const noexcept { return (size_t) (end - pos); }

    MsgPack fail (const char* text)
    {
        if (failure == nullptr)
            failure = text;
        return {};
    }

    /** Reads an n-byte big-endian unsigned number; false (and a failure) when it is not there. */
    template<typename T>
    bool readBigEndian (T& out)
    {
        if (remaining() < sizeof (T))
        {
            fail (endOfBuffer);
            return false;
        }

        uint64_t v = 0;
        for (size_t i = 0; i < sizeof (T); ++i)
            v = (v << 8) | pos[i];
        pos += sizeof (T);
        out = (T) v;
        return true;
    }

    MsgPack parseValue (int depth);
};

using Reader = MsgPack (*) (Parser&, uint8_t first, int depth);

//==============================================================================
template<typename T>
T bitCast (uint64_t bits) noexcept
{
    using U = std::conditional_t<sizeof (T) == 4, uint32_t, uint64_t>;
    const auto u = (U) bits;
    T out;
    std::memcpy (&out, &u, sizeof (T));
    return out;
}

MsgPack readNil (Parser&, uint8_t, int)
{
    return {};
}
MsgPack readNeverUsed (Parser& p, uint8_t, int)
{
    return p.fail (formatError);
}
MsgPack readFalse (Parser&, uint8_t, int)
{
    return MsgPack (false);
}
MsgPack readTrue (Parser&, uint8_t, int)
{
    return MsgPack (true);
}

MsgPack readPositiveFixint (Parser&, uint8_t first, int)
{
    return MsgPack (std::make_shared<MsgPackUint8> ((uint8_t) first));
}

MsgPack readNegativeFixint (Parser&, uint8_t first, int)
{
    return MsgPack (std::make_shared<MsgPackInt8> ((int8_t) first));
}

/** A fixed-width number: `Wire` is the unsigned type read, `Stored` the value class. */
template<typename Wire, typename ValueClass, typename Stored>
MsgPack readNumber (Parser& p, uint8_t, int)
{
    Wire raw;
    if (! p.readBigEndian (raw))
        return {};

    if constexpr (std::is_floating_point_v<Stored>)
        return MsgPack (std::make_shared<ValueClass> (bitCast<Stored> (raw)));
    else
        return MsgPack (std::make_shared<ValueClass> ((Stored) raw));
}

/** Length of a str/bin/ext/array/map: in the low bits of the type byte (fix formats, `Width`
    void) or in the `Width`-byte big-endian number after it. */
template<typename Width>
bool readLength (Parser& p, uint8_t first, uint8_t fixMask, uint32_t& length)
{
    if constexpr (std::is_void_v<Width>)
    {
        length = first & fixMask;
        return true;
    }
    else
    {
        Width w;
        if (! p.readBigEndian (w))
            return false;
        length = w;
        return true;
    }
}

template<typename Width>
MsgPack readString (Parser& p, uint8_t first, int)
{
    uint32_t length;
    if (! readLength<Width> (p, first, 0x1f, length))
        return {};
    if (length > p.remaining())
        return p.fail (endOfBuffer);
    if (length == 0)
        return MsgPack (std::string());

    auto value = std::make_shared<MsgPackString> (std::string ((const char*) p.pos, length));
    p.pos += length;
    return MsgPack (std::move (value));
}

template<typename Width>
MsgPack readBinary (Parser& p, uint8_t first, int)
{
    uint32_t length;
    if (! readLength<Width> (p, first, 0, length))
        return {};
    if (length > p.remaining())
        return p.fail (endOfBuffer);

    auto value = std::make_shared<MsgPackBinary> (MsgPack::binary (p.pos, p.pos + length));
    p.pos += length;
    return MsgPack (std::move (value));
}

/** ext 8/16/32: length, type byte, data. fixext: type byte then `FixLength` bytes. */
template<typename Width, uint32_t FixLength = 0>
MsgPack readExtension (Parser& p, uint8_t first, int)
{
    uint32_t length = FixLength;
    if constexpr (! std::is_void_v<Width>)
        if (! readLength<Width> (p, first, 0, length))
            return {};

    // The type byte plus the data must be there.
    if (p.remaining() < 1 || length > p.remaining() - 1)
        return p.fail (endOfBuffer);

    const auto extensionType = (int8_t) *p.pos++;
    auto value = std::make_shared<MsgPackExtension> (
        MsgPack::extension (extensionType, MsgPack::binary (p.pos, p.pos + length)));
    p.pos += length;
    return MsgPack (std::move (value));
}

/** A map key: a short fixstr comes from the caller's key cache when there is one, anything else
    is decoded as usual. */
MsgPack readKey (Parser& p, int depth)
{
    if (p.keys != nullptr && p.pos != p.end && (*p.pos & 0xe0) == 0xa0)
    {
        const size_t length = *p.pos & 0x1f;
        if (length > 0 && length < p.remaining())
        {
            auto key = p.keys->get (p.pos + 1, length);
            p.pos += 1 + length;
            return key;
        }
    }
    return p.parseValue (depth);
}

template<typename Width>
MsgPack readArray (Parser& p, uint8_t first, int depth)
{
    uint32_t count;
    if (! readLength<Width> (p, first, 0x0f, count))
        return {};
    if (count > p.remaining()) // every element takes at least one byte
        return p.fail (endOfBuffer);

    MsgPack::array items;
    items.reserve (count);
    for (uint32_t i = 0; i < count; ++i)
    {
        items.push_back (p.parseValue (depth + 1));
        if (p.failure != nullptr)
            return {};
    }
    return MsgPack (std::make_shared<MsgPackArray> (std::move (items)));
}

template<typename Width>
MsgPack readMap (Parser& p, uint8_t first, int depth)
{
    uint32_t count;
    if (! readLength<Width> (p, first, 0x0f, count))
        return {};
    if ((uint64_t) count * 2 > p.remaining()) // every key and value takes at least one byte
        return p.fail (endOfBuffer);

    MsgPack::object items;
    for (uint32_t i = 0; i < count; ++i)
    {
        auto key = readKey (p, depth + 1);
        if (p.failure != nullptr)
            return {};
        auto value = p.parseValue (depth + 1);
        if (p.failure != nullptr)
            return {};
        items.emplace (std::move (key), std::move (value)); // a repeated key keeps the first pair
    }
    return MsgPack (std::make_shared<MsgPackObject> (std::move (items)));
}

std::array<Reader, 256> makeReaders()
{
    std::array<Reader, 256> table {};

    for (int b = 0x00; b <= 0x7f; ++b)
        table[(size_t) b] = readPositiveFixint;
    for (int b = 0x80; b <= 0x8f; ++b)
        table[(size_t) b] = readMap<void>;
    for (int b = 0x90; b <= 0x9f; ++b)
        table[(size_t) b] = readArray<void>;
    for (int b = 0xa0; b <= 0xbf; ++b)
        table[(size_t) b] = readString<void>;
    for (int b = 0xe0; b <= 0xff; ++b)
        table[(size_t) b] = readNegativeFixint;

    table[0xc0] = readNil;
    table[0xc1] = readNeverUsed;
    table[0xc2] = readFalse;
    table[0xc3] = readTrue;
    table[0xc4] = readBinary<uint8_t>;
    table[0xc5] = readBinary<uint16_t>;
    table[0xc6] = readBinary<uint32_t>;
    table[0xc7] = readExtension<uint8_t>;
    table[0xc8] = readExtension<uint16_t>;
    table[0xc9] = readExtension<uint32_t>;
    table[0xca] = readNumber<uint32_t, MsgPackFloat, float>;
    table[0xcb] = readNumber<uint64_t, MsgPackDouble, double>;
    table[0xcc] = readNumber<uint8_t, MsgPackUint8, uint8_t>;
    table[0xcd] = readNumber<uint16_t, MsgPackUint16, uint16_t>;
    table[0xce] = readNumber<uint32_t, MsgPackUint32, uint32_t>;
    table[0xcf] = readNumber<uint64_t, MsgPackUint64, uint64_t>;
    table[0xd0] = readNumber<uint8_t, MsgPackInt8, int8_t>;
    table[0xd1] = readNumber<uint16_t, MsgPackInt16, int16_t>;
    table[0xd2] = readNumber<uint32_t, MsgPackInt32, int32_t>;
    table[0xd3] = readNumber<uint64_t, MsgPackInt64, int64_t>;
    table[0xd4] = readExtension<void, 1>;
    table[0xd5] = readExtension<void, 2>;
    table[0xd6] = readExtension<void, 4>;
    table[0xd7] = readExtension<void, 8>;
    table[0xd8] = readExtension<void, 16>;
    table[0xd9] = readString<uint8_t>;
    table[0xda] = readString<uint16_t>;
    table[0xdb] = readString<uint32_t>;
    table[0xdc] = readArray<uint16_t>;
    table[0xdd] = readArray<uint32_t>;
    table[0xde] = readMap<uint16_t>;
    table[0xdf] = readMap<uint32_t>;
    return table;
}

const std::array<Reader, 256>& readers()
{
    static const auto table = makeReaders();
    return table;
}

MsgPack Parser::parseValue (int depth)
{
    if (pos == end)
        return fail (endOfBuffer);

    const auto first = *pos++;
    if (depth > MsgPack::maxDepth)
        return fail (formatError);

    return readers()[first](*this, first, depth);
}

//==============================================================================
/** Walks the structure of one value without building it, ignoring depth and treating 0xc1 as
    a one-byte item, to tell whether the input is also cut short. Iterative, and each
    container's count is checked against the remaining bytes, so it costs at most one step per
    input byte. */
bool endsEarly (const uint8_t* pos, const uint8_t* end)
{
    uint64_t pending = 1;

    auto need = [&] (uint64_t n) { return (uint64_t) (end - pos) >= n; };
    auto bigEndian = [&] (int bytes)
    {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | *pos++;
        return v;
    };

    while (pending > 0)
    {
        if (! need (1))
            return true;
        --pending;
        const auto b = *pos++;
        uint64_t skip = 0, items = 0;
        int lengthBytes = 0;

        if (b <= 0x7f || b >= 0xe0 || (b >= 0xc0 && b <= 0xc3))
        {
        }
        else if (b <= 0x8f)
            items = 2u * (b & 0x0f);
        else if (b <= 0x9f)
            items = b & 0x0f;
        else if (b <= 0xbf)
            skip = b & 0x1f;
        else
        {
            switch (b)
            {
                case 0xc4:
                case 0xd9:
                    lengthBytes = 1;
                    break;
                case 0xc5:
                case 0xda:
                    lengthBytes = 2;
                    break;
                case 0xc6:
                case 0xdb:
                    lengthBytes = 4;
                    break;
                case 0xc7:
                    lengthBytes = 1;
                    skip = 1;
                    break;
                case 0xc8:
                    lengthBytes = 2;
                    skip = 1;
                    break;
                case 0xc9:
                    lengthBytes = 4;
                    skip = 1;
                    break;
                case 0xca:
                    skip = 4;
                    break;
                case 0xcb:
                    skip = 8;
                    break;
                case 0xcc:
                case 0xd0:
                    skip = 1;
                    break;
                case 0xcd:
                case 0xd1:
                    skip = 2;
                    break;
                case 0xce:
                case 0xd2:
                    skip = 4;
                    break;
                case 0xcf:
                case 0xd3:
                    skip = 8;
                    break;
                case 0xd4:
                    skip = 2;
                    break;
                case 0xd5:
                    skip = 3;
                    break;
                case 0xd6:
                    skip = 5;
                    break;
                case 0xd7:
                    skip = 9;
                    break;
                case 0xd8:
                    skip = 17;
                    break;
                case 0xdc:
                    lengthBytes = 2;
                    items = 1;
                    break;
                case 0xdd:
                    lengthBytes = 4;
                    items = 1;
                    break;
                case 0xde:
                    lengthBytes = 2;
                    items = 2;
                    break;
                case 0xdf:
                    lengthBytes = 4;
                    items = 2;
                    break;
                default:
                    break;
            }

            if (lengthBytes > 0)
            {
                if (! need ((uint64_t) lengthBytes))
                    return true;
                const auto length = bigEndian (lengthBytes);
                if (items > 0)
                    items *= length; // containers: items per entry times count
                else
                    skip += length;
            }
        }

        if (! need (skip))
            return true;
        pos += skip;

        pending += items;
        if (pending > (uint64_t) (end - pos))
            return true;
    }
    return false;
}

MsgPack parseWith (const uint8_t* data, size_t size, std::string& error, KeyCache* keys)
{
    if (data == nullptr)
    {
        error = "null input";
        return {};
    }

    Parser parser { data, data + size, keys };
    auto result = parser.parseValue (0);

    if (parser.failure == nullptr)
        return result;

    // A cut-short input is reported as such even when a format error came first.
    error = parser.failure == formatError && endsEarly (data, data + size) ? endOfBuffer
                                                                           : parser.failure;
    return {};
}
} // namespace

MsgPack MsgPack::parse (const uint8_t* data, size_t size, std::string& error)
{
    return parseWith (data, size, error, nullptr);
}

MsgPack MsgPack::parse (const uint8_t* data, size_t size, std::string& error, KeyCache& keys)
{
    return parseWith (data, size, error, &keys);
}

MsgPack MsgPack::parse (const std::string& data, std::string& error)
{
    return parse ((const uint8_t*) data.data(), data.size(), error);
}

} // namespace msgpack11
