// Documents written by an independent encoder (msgpack-c's C++ packer) decode to the values
// that were packed, width for width; every cut-short prefix of them fails cleanly.
#include "feed/msgpack/MsgPack.h"

#include <gtest/gtest.h>
#include <msgpack.hpp>

#include <cmath>
#include <cstring>
#include <random>

using msgpack11::MsgPack;

namespace
{
/** Builds a random document twice: packed by msgpack-c into `out`, and as the value we expect. */
class RandomDocument
{
public:
    explicit RandomDocument (uint32_t seed)
        : rng (seed)
    {
    }

    MsgPack make (msgpack::sbuffer& buffer, int depth, size_t maxBlob)
    {
        msgpack::packer<msgpack::sbuffer> out (buffer);
        const int kinds = depth < 5 ? 20 : 17;
        switch (pick (0, kinds - 1))
        {
            case 0:
                out.pack_nil();
                return {};
            case 1:
            {
                const bool b = pick (0, 1) == 1;
                out.pack (b);
                return MsgPack (b);
            }
            case 2:
            {
                const auto v = (uint8_t) pick (0, 127);
                out.pack_uint8 (v);
                return MsgPack (v);
            } // positive fixint
            case 3:
            {
                const auto v = (int8_t) pick (-32, -1);
                out.pack_int8 (v);
                return MsgPack (v);
            } // negative fixint
            case 4:
            {
                const auto v = (uint8_t) bits();
                out.pack_fix_uint8 (v);
                return MsgPack (v);
            }
            case 5:
            {
                const auto v = (uint16_t) bits();
                out.pack_fix_uint16 (v);
                return MsgPack (v);
            }
            case 6:
            {
                const auto v = (uint32_t) bits();
                out.pack_fix_uint32 (v);
                return MsgPack (v);
            }
            case 7:
            {
                const auto v = (uint64_t) bits();
                out.pack_fix_uint64 (v);
                return MsgPack (v);
            }
            case 8:
            {
                const auto v = (int8_t) bits();
                out.pack_fix_int8 (v);
                return MsgPack (v);
            }
            case 9:
            {
                const auto v = (int16_t) bits();
                out.pack_fix_int16 (v);
                return MsgPack (v);
            }
            case 10:
            {
                const auto v = (int32_t) bits();
                out.pack_fix_int32 (v);
                return MsgPack (v);
            }
            case 11:
            {
                const auto v = (int64_t) bits();
                out.pack_fix_int64 (v);
                return MsgPack (v);
            }
            // msgpack-c packs integral floats as integers, so the float formats are written here.
            case 12:
            {
                const auto v = (float) realNumber();
                writeFloat (buffer, 0xca, v);
                return MsgPack (v);
            }
            case 13:
            {
                const auto v = realNumber();
                writeFloat (buffer, 0xcb, v);
                return MsgPack (v);
            }
            case 14:
            {
                const auto b = blob (maxBlob);
                const std::string s (b.begin(), b.end());
                out.pack_str ((uint32_t) s.size());
                out.pack_str_body (s.data(), (uint32_t) s.size());
                return MsgPack (s);
            }
            case 15:
            {
                const auto b = blob (maxBlob);
                out.pack_bin ((uint32_t) b.size());
                out.pack_bin_body (reinterpret_cast<const char*> (b.data()), (uint32_t) b.size());
                return MsgPack (b);
            }
            case 16:
            {
                static const size_t fixedSizes[] = { 1, 2, 4, 8, 16 };
                auto b = pick (0, 1) == 0 ? blob (fixedSizes[pick (0, 4)], true) : blob (maxBlob);
                const auto type = (int8_t) bits();
                out.pack_ext (b.size(), type);
                out.pack_ext_body (reinterpret_cast<const char*> (b.data()), (uint32_t) b.size());
                return MsgPack (MsgPack::extension (type, b));
            }
            case 17:
            case 18:
            {
                const auto n = (uint32_t) pick (0, pick (0, 3) == 0 ? 40 : 5);
                out.pack_array (n);
                MsgPack::array items;
                for (uint32_t i = 0; i < n; ++i)
                    items.push_back (make (buffer, depth + 1, maxBlob));
                return MsgPack (std::move (items));
            }
            default:
            {
                const auto n = (uint32_t) pick (0, 8);
                out.pack_map (n);
                MsgPack::object items;
                for (uint32_t i = 0; i < n; ++i)
                {
                    auto key = make (buffer, depth + 1, maxBlob);
                    auto value = make (buffer, depth + 1, maxBlob);
                    items.emplace (std::move (key), std::move (value)); // first key wins
                }
                return MsgPack (std::move (items));
            }
        }
    }

private:
    template<typename T>
    static void writeFloat (msgpack::sbuffer& buffer, uint8_t format, T value)
    {
        using U = std::conditional_t<sizeof (T) == 4, uint32_t, uint64_t>;
        U raw;
        std::memcpy (&raw, &value, sizeof (T));
        char bytes[1 + sizeof (T)] = { (char) format };
        for (size_t i = 0; i < sizeof (T); ++i)
            bytes[1 + i] = (char) (raw >> (8 * (sizeof (T) - 1 - i)));
        buffer.write (bytes, sizeof (bytes));
    }

    int pick (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }
    uint64_t bits() { return std::uniform_int_distribution<uint64_t>() (rng); }

    double realNumber()
    {
        switch (pick (0, 3))
        {
            case 0:
                return std::uniform_real_distribution<double> (-1e6, 1e6) (rng);
            case 1:
                return (double) (int) pick (-1000, 1000);
            case 2:
            {
                double d;
                auto b = bits();
                std::memcpy (&d, &b, 8);
                return std::isfinite (d) ? d : 0.25;
            }
            default:
                return std::numeric_limits<double>::infinity() * (pick (0, 1) ? 1 : -1);
        }
    }

    std::vector<uint8_t> blob (size_t maxSize, bool exact = false)
    {
        // Mostly short, sometimes just over the 8-bit and 16-bit length formats.
        size_t n = exact ? maxSize : (size_t) pick (0, 40);
        if (! exact && pick (0, 9) == 0)
            n = std::min (maxSize, (size_t) pick (0, 1) ? 256u + (size_t) pick (0, 10)
                                                        : 65536u + (size_t) pick (0, 10));
        std::vector<uint8_t> b (n);
        for (auto& c : b)
            c = (uint8_t) pick (0, 255);
        return b;
    }

    std::mt19937 rng;
};

/** Same type code at every level and the same stored value (floats bit for bit). */
void expectIdentical (const MsgPack& a, const MsgPack& b)
{
    ASSERT_EQ (a.type(), b.type());
    switch (a.type())
    {
        case MsgPack::FLOAT32:
        {
            const float fa = a.float32_value(), fb = b.float32_value();
            EXPECT_EQ (std::memcmp (&fa, &fb, sizeof (float)), 0);
            break;
        }
        case MsgPack::FLOAT64:
            EXPECT_EQ (a.float64_value(), b.float64_value());
            break;
        case MsgPack::INT8:
        case MsgPack::INT16:
        case MsgPack::INT32:
        case MsgPack::INT64:
            EXPECT_EQ (a.int64_value(), b.int64_value());
            break;
        case MsgPack::UINT8:
        case MsgPack::UINT16:
        case MsgPack::UINT32:
        case MsgPack::UINT64:
            EXPECT_EQ (a.uint64_value(), b.uint64_value());
            break;
        case MsgPack::BOOL:
            EXPECT_EQ (a.bool_value(), b.bool_value());
            break;
        case MsgPack::STRING:
            EXPECT_EQ (a.string_value(), b.string_value());
            break;
        case MsgPack::BINARY:
            EXPECT_EQ (a.binary_items(), b.binary_items());
            break;
        case MsgPack::EXTENSION:
            EXPECT_EQ (a.extension_items(), b.extension_items());
            break;
        case MsgPack::ARRAY:
            ASSERT_EQ (a.array_items().size(), b.array_items().size());
            for (size_t i = 0; i < a.array_items().size(); ++i)
                expectIdentical (a[i], b[i]);
            break;
        case MsgPack::OBJECT:
        {
            ASSERT_EQ (a.object_items().size(), b.object_items().size());
            auto ia = a.object_items().begin();
            for (const auto& [key, value] : b.object_items())
            {
                expectIdentical (ia->first, key);
                expectIdentical (ia->second, value);
                ++ia;
            }
            break;
        }
        default:
            break;
    }
}
} // namespace

TEST (MsgPackEncoder, RandomDocumentsDecodeToThePackedValues)
{
    for (uint32_t seed = 1; seed <= 400; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        msgpack::sbuffer buffer;
        const auto expected = RandomDocument (seed).make (buffer, 0, 70000);

        std::string error;
        const auto decoded =
            MsgPack::parse (reinterpret_cast<const uint8_t*> (buffer.data()), buffer.size(), error);
        ASSERT_EQ (error, "");
        expectIdentical (decoded, expected);
        EXPECT_TRUE (decoded == expected);
    }
}

TEST (MsgPackEncoder, EveryTruncationFailsWithEndOfBuffer)
{
    for (uint32_t seed = 1000; seed < 1150; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        msgpack::sbuffer buffer;
        RandomDocument (seed).make (buffer, 0, 300);

        // A copy of each prefix on the heap, so a read past its end would be out of bounds.
        for (size_t cut = 0; cut < buffer.size(); ++cut)
        {
            const std::vector<uint8_t> prefix (buffer.data(), buffer.data() + cut);
            const auto* start =
                cut == 0 ? reinterpret_cast<const uint8_t*> (buffer.data()) : prefix.data();
            std::string error;
            const auto decoded = MsgPack::parse (start, cut, error);
            ASSERT_EQ (error, "end of buffer.") << "cut at " << cut << " of " << buffer.size();
            ASSERT_TRUE (decoded.is_null());
        }
    }
}
