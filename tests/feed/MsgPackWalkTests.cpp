// The walk that judges encoded MessagePack without building values: it must end exactly where
// each value ends (every format), refuse what is cut short, and stop at its value bound.
#include "feed/msgpack/MsgPackWalk.h"

#include <gtest/gtest.h>
#include <msgpack.hpp>

#include <functional>

using msgpack11::skipEncodedValue;

namespace
{
using Packer = msgpack::packer<msgpack::sbuffer>;

struct Encoded
{
    std::string what;
    std::vector<uint8_t> bytes;
    uint64_t values; // values inside, containers and elements alike
};

Encoded encode (const std::string& what, uint64_t values, const std::function<void (Packer&)>& pack)
{
    msgpack::sbuffer buffer;
    Packer packer (buffer);
    pack (packer);
    return { what, { buffer.data(), buffer.data() + buffer.size() }, values };
}

std::vector<Encoded> everyFormat()
{
    const std::string s300 (300, 's'), s70000 (70000, 'S');
    std::vector<Encoded> all = {
        encode ("positive fixint", 1, [] (Packer& p) { p.pack (5); }),
        encode ("negative fixint", 1, [] (Packer& p) { p.pack (-3); }),
        encode ("nil", 1, [] (Packer& p) { p.pack_nil(); }),
        encode ("true", 1, [] (Packer& p) { p.pack_true(); }),
        encode ("float 32", 1, [] (Packer& p) { p.pack_float (1.5f); }),
        encode ("float 64", 1, [] (Packer& p) { p.pack_double (1.5); }),
        encode ("uint 8", 1, [] (Packer& p) { p.pack_fix_uint8 (200); }),
        encode ("uint 16", 1, [] (Packer& p) { p.pack_fix_uint16 (2); }),
        encode ("uint 32", 1, [] (Packer& p) { p.pack_fix_uint32 (2); }),
        encode ("uint 64", 1, [] (Packer& p) { p.pack_fix_uint64 (2); }),
        encode ("int 8", 1, [] (Packer& p) { p.pack_fix_int8 (-2); }),
        encode ("int 16", 1, [] (Packer& p) { p.pack_fix_int16 (-2); }),
        encode ("int 32", 1, [] (Packer& p) { p.pack_fix_int32 (-2); }),
        encode ("int 64", 1, [] (Packer& p) { p.pack_fix_int64 (-2); }),
        encode ("fixstr", 1, [] (Packer& p) { p.pack (std::string ("abc")); }),
        encode ("str 8", 1, [] (Packer& p) { p.pack (std::string (40, 'x')); }),
        encode ("str 16", 1, [&] (Packer& p) { p.pack (s300); }),
        encode ("str 32", 1, [&] (Packer& p) { p.pack (s70000); }),
        encode ("bin 8", 1,
                [] (Packer& p)
                {
                    p.pack_bin (3);
                    p.pack_bin_body ("abc", 3);
                }),
        encode ("bin 16", 1,
                [&] (Packer& p)
                {
                    p.pack_bin (300);
                    p.pack_bin_body (s300.data(), 300);
                }),
        encode ("bin 32", 1,
                [&] (Packer& p)
                {
                    p.pack_bin (70000);
                    p.pack_bin_body (s70000.data(), 70000);
                }),
    };
    for (const uint32_t length : { 1u, 2u, 4u, 8u, 16u, 3u, 300u, 70000u })
        all.push_back (encode ("ext of " + std::to_string (length), 1,
                               [&] (Packer& p)
                               {
                                   p.pack_ext (length, 7);
                                   p.pack_ext_body (s70000.data(), length);
                               }));
    for (const uint32_t count : { 3u, 20u, 70000u })
    {
        all.push_back (encode ("array of " + std::to_string (count), 1 + count,
                               [&] (Packer& p)
                               {
                                   p.pack_array (count);
                                   for (uint32_t i = 0; i < count; ++i)
                                       p.pack (i);
                               }));
        all.push_back (encode ("map of " + std::to_string (count), 1 + 2 * count,
                               [&] (Packer& p)
                               {
                                   p.pack_map (count);
                                   for (uint32_t i = 0; i < count; ++i)
                                   {
                                       p.pack (i);
                                       p.pack_nil();
                                   }
                               }));
    }
    all.push_back (encode ("nested", 6,
                           [] (Packer& p)
                           {
                               p.pack_map (1);
                               p.pack (std::string ("k"));
                               p.pack_array (2);
                               p.pack_array (1);
                               p.pack_bin (1);
                               p.pack_bin_body ("b", 1);
                               p.pack_map (0);
                           }));
    return all;
}
} // namespace

TEST (MsgPackWalk, EndsExactlyWhereEachValueEnds)
{
    for (const auto& e : everyFormat())
    {
        auto bytes = e.bytes;
        bytes.push_back (0xc1); // what follows the value is never read
        uint64_t values = 0;
        const auto* after =
            skipEncodedValue (bytes.data(), bytes.data() + bytes.size(), values, 1000000);
        EXPECT_EQ (after, bytes.data() + e.bytes.size()) << e.what;
        EXPECT_EQ (values, e.values) << e.what;
    }
}

TEST (MsgPackWalk, RefusesValuesCutShort)
{
    for (const auto& e : everyFormat())
    {
        const auto size = e.bytes.size();
        for (size_t cut = 0; cut < size; cut += (cut < 16 ? 1 : 1 + size / 50))
        {
            uint64_t values = 0;
            EXPECT_EQ (skipEncodedValue (e.bytes.data(), e.bytes.data() + cut, values, 1000000),
                       nullptr)
                << e.what << " cut at " << cut;
        }
    }
}

TEST (MsgPackWalk, StopsAtItsValueBoundAndAtTheUnusedByte)
{
    const auto array = everyFormat()[(size_t) 29]; // array of 3: four values
    ASSERT_EQ (array.what, "array of 3");
    const auto* end = array.bytes.data() + array.bytes.size();
    uint64_t values = 0;
    EXPECT_EQ (skipEncodedValue (array.bytes.data(), end, values, 3), nullptr);
    values = 0;
    EXPECT_EQ (skipEncodedValue (array.bytes.data(), end, values, 4), end);

    // A count far beyond the input fails at once instead of looping over it.
    const std::vector<uint8_t> huge { 0xdd, 0xff, 0xff, 0xff, 0xff, 0x01 };
    values = 0;
    EXPECT_EQ (skipEncodedValue (huge.data(), huge.data() + huge.size(), values, ~0ull), nullptr);
    EXPECT_LE (values, 2u);

    const std::vector<uint8_t> unused { 0x92, 0x01, 0xc1 };
    values = 0;
    EXPECT_EQ (skipEncodedValue (unused.data(), unused.data() + unused.size(), values, 100),
               nullptr);

    // Nesting far deeper than the decoder accepts is walked without recursion.
    std::vector<uint8_t> deep (200000, 0x91);
    deep.push_back (0x00);
    values = 0;
    EXPECT_EQ (skipEncodedValue (deep.data(), deep.data() + deep.size(), values, ~0ull),
               deep.data() + deep.size());
}
