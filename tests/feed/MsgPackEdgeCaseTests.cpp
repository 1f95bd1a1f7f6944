// The decoder's own rules: error texts, depth limit, first key wins, widths, conversions,
// ordering, and inputs that announce far more than they carry.
#include "feed/msgpack/MsgPack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using msgpack11::MsgPack;

namespace
{
struct Parsed
{
    MsgPack value;
    std::string error;
};

Parsed parseBytes (std::vector<uint8_t> bytes, std::string initialError = {})
{
    bytes.push_back (0); // a non-null pointer even for empty input; the byte is not counted
    Parsed p { {}, std::move (initialError) };
    p.value = MsgPack::parse (bytes.data(), bytes.size() - 1, p.error);
    return p;
}

std::vector<uint8_t> nestedArrays (int levels)
{
    std::vector<uint8_t> bytes ((size_t) levels, 0x91);
    bytes.push_back (0x07);
    return bytes;
}

std::vector<uint8_t> withoutLastByte (std::vector<uint8_t> bytes)
{
    bytes.pop_back();
    return bytes;
}
} // namespace

TEST (MsgPackDecoder, FailuresGiveTheirErrorTextAndNull)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        { "empty input", {}, "end of buffer." },
        { "never-used byte", { 0xc1 }, "format error." },
        { "never-used byte inside an array", { 0x92, 0x01, 0xc1 }, "format error." },
        { "float 64 with four bytes", { 0xcb, 0x40, 0x09, 0x21, 0xfb }, "end of buffer." },
        { "fixstr longer than input", { 0xa5, 'a', 'b' }, "end of buffer." },
        { "array missing an element", { 0x93, 0x01, 0x02 }, "end of buffer." },
        { "map missing a value", { 0x81, 0xa1, 'a' }, "end of buffer." },
        { "201 nested arrays", nestedArrays (201), "format error." },
        { "201 nested arrays, cut short", withoutLastByte (nestedArrays (201)), "end of buffer." },
        { "format error followed by a cut-short array",
          { 0x92, 0xc1, 0xcd, 0x01 },
          "end of buffer." },
        { "ext 8 without its type byte", { 0xc7, 0x00 }, "end of buffer." },
        { "fixext 4 with three bytes", { 0xd6, 0x01, 0x00, 0x00, 0x00 }, "end of buffer." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = parseBytes (c.bytes);
        EXPECT_EQ (p.error, c.error);
        EXPECT_TRUE (p.value.is_null());
    }

    std::string error;
    EXPECT_TRUE (MsgPack::parse (nullptr, 4, error).is_null());
    EXPECT_EQ (error, "null input");
}

TEST (MsgPackDecoder, TwoHundredNestedArraysDecode)
{
    auto p = parseBytes (nestedArrays (200));
    ASSERT_EQ (p.error, "");
    auto inner = p.value;
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ (inner.type(), MsgPack::ARRAY);
        inner = inner[0];
    }
    EXPECT_EQ (inner.int32_value(), 7);
}

TEST (MsgPackDecoder, HugeDeclaredSizesFailAtOnce)
{
    // Headers announcing up to 2^32 - 1 items or bytes on a few bytes of input.
    const std::vector<std::vector<uint8_t>> inputs = {
        { 0xdf, 0xff, 0xff, 0xff, 0xff, 0xa1 }, { 0xdd, 0xff, 0xff, 0xff, 0xff, 0x01 },
        { 0xdb, 0xff, 0xff, 0xff, 0xff, 'x' },  { 0xc6, 0xff, 0xff, 0xff, 0xff, 0x00 },
        { 0xc9, 0xff, 0xff, 0xff, 0xff, 0x01 }, { 0x91, 0x91, 0xdf, 0xff, 0xff, 0xff, 0xff },
    };

    const auto start = std::chrono::steady_clock::now();
    for (const auto& input : inputs)
    {
        for (int i = 0; i < 1000; ++i)
        {
            const auto p = parseBytes (input);
            ASSERT_EQ (p.error, "end of buffer.");
            ASSERT_TRUE (p.value.is_null());
        }
    }
    // Not a timing assertion: 6000 parses of an input proportional to 2^32 would never finish.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (60));
}

TEST (MsgPackDecoder, SuccessLeavesTheErrorTextAndIgnoresTrailingBytes)
{
    const auto p = parseBytes ({ 0x05, 0xc1, 0xff }, "earlier failure");
    EXPECT_EQ (p.error, "earlier failure");
    EXPECT_EQ (p.value.int32_value(), 5);
}

TEST (MsgPackDecoder, MapLookupIsExactAndTheFirstKeyWins)
{
    const auto deck = parseBytes ({ 0x81, 0xa4, 'D', 'e', 'c', 'k', 0x03 });
    ASSERT_EQ (deck.error, "");
    EXPECT_EQ (deck.value["Deck"].int32_value(), 3);
    EXPECT_EQ (deck.value["Deck"].float64_value(), 3.0);
    EXPECT_EQ (deck.value["Deck"].string_value(), "");
    EXPECT_TRUE (deck.value["deck"].is_null());
    EXPECT_EQ (deck.value["deck"].int32_value(), 0);
    EXPECT_TRUE (deck.value["Dec"].is_null());

    const auto twice = parseBytes ({ 0x82, 0xa1, 'a', 0x01, 0xa1, 'a', 0x02 });
    ASSERT_EQ (twice.error, "");
    EXPECT_EQ (twice.value.object_items().size(), 1u);
    EXPECT_EQ (twice.value["a"].int32_value(), 1);

    // Keys of any type; a number key is not found by its text.
    const auto numberKey = parseBytes ({ 0x82, 0x01, 0xa1, 'x', 0xa1, '1', 0xa1, 'y' });
    ASSERT_EQ (numberKey.error, "");
    EXPECT_EQ (numberKey.value["1"].string_value(), "y");
    EXPECT_EQ (numberKey.value.object_items().at (MsgPack ((uint8_t) 1)).string_value(), "x");

    // A lookup on something that is not a map, and an index past the end, give null.
    EXPECT_TRUE (parseBytes ({ 0x91, 0x01 }).value["a"].is_null());
    EXPECT_TRUE (parseBytes ({ 0x91, 0x01 }).value[1].is_null());
}

TEST (MsgPackDecoder, WidthsAreKeptAndAccessorsConvert)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        MsgPack::Type type;
    };
    const Case cases[] = {
        { { 0x05 }, MsgPack::UINT8 },
        { { 0xcc, 0x05 }, MsgPack::UINT8 },
        { { 0xcd, 0x00, 0x05 }, MsgPack::UINT16 },
        { { 0xce, 0, 0, 0, 5 }, MsgPack::UINT32 },
        { { 0xcf, 0, 0, 0, 0, 0, 0, 0, 5 }, MsgPack::UINT64 },
        { { 0xd0, 0x05 }, MsgPack::INT8 },
        { { 0xd1, 0x00, 0x05 }, MsgPack::INT16 },
        { { 0xd2, 0, 0, 0, 5 }, MsgPack::INT32 },
        { { 0xd3, 0, 0, 0, 0, 0, 0, 0, 5 }, MsgPack::INT64 },
        { { 0xca, 0x40, 0xa0, 0, 0 }, MsgPack::FLOAT32 },
        { { 0xcb, 0x40, 0x14, 0, 0, 0, 0, 0, 0 }, MsgPack::FLOAT64 },
    };
    for (const auto& c : cases)
    {
        const auto p = parseBytes (c.bytes);
        EXPECT_EQ (p.value.type(), c.type);
        EXPECT_EQ (p.value.int32_value(), 5);
        EXPECT_EQ (p.value.float64_value(), 5.0);
        EXPECT_TRUE (p.value.is_number());
        EXPECT_EQ (p.value.bool_value(), false);
    }

    EXPECT_EQ (MsgPack ((uint8_t) 200).int8_value(), -56);
    EXPECT_EQ (MsgPack (2.9).int32_value(), 2);
    EXPECT_EQ (MsgPack (-2.9).int32_value(), -2);
    EXPECT_EQ (MsgPack ((int16_t) -1).uint16_value(), 0xffff);
    EXPECT_EQ (MsgPack ((uint64_t) 0x1'0000'0005).int32_value(), 5);
    EXPECT_EQ (MsgPack (true).int32_value(), 0);
    EXPECT_EQ (MsgPack (true).bool_value(), true);

    // Out-of-range floats have no defined result; they must not be undefined behaviour.
    EXPECT_EQ (MsgPack (1e20).int32_value(), INT32_MAX);
    EXPECT_EQ (MsgPack (std::nan ("")).int64_value(), 0);
    EXPECT_EQ (MsgPack (-1.0).uint32_value(), 0u);
}

TEST (MsgPackDecoder, OrderingAndEqualityAcrossWidths)
{
    EXPECT_TRUE (MsgPack ((uint8_t) 3) == MsgPack ((int64_t) 3));
    EXPECT_TRUE (MsgPack (3.0) == MsgPack ((uint16_t) 3));
    EXPECT_TRUE (MsgPack ((int64_t) -1) < MsgPack ((uint64_t) UINT64_MAX));
    EXPECT_FALSE (MsgPack ((uint64_t) UINT64_MAX) < MsgPack ((int64_t) -1));
    EXPECT_TRUE (MsgPack ((int64_t) INT64_MAX) < MsgPack ((uint64_t) INT64_MAX + 1));
    EXPECT_TRUE (MsgPack ("ab") < MsgPack ("abc"));
    EXPECT_TRUE (MsgPack ("ab\x80") > MsgPack ("ab\x7f")); // bytes compare unsigned
    EXPECT_TRUE (MsgPack (false) < MsgPack (true));
    EXPECT_TRUE (MsgPack() < MsgPack ((uint8_t) 0)); // kinds order by type code
    EXPECT_TRUE (MsgPack (1e300) < MsgPack (true));
    EXPECT_TRUE (MsgPack (true) < MsgPack (""));
    EXPECT_FALSE (MsgPack ("3") == MsgPack ((uint8_t) 3));
}

// Containers order element by element, and two equal keys nested deep are compared once at
// each level. Both one-sided comparisons at every level would take 2^depth steps: a map of two
// such keys (a 400-byte datagram) would keep the receiver busy for ever, and so this test.
TEST (MsgPackDecoder, DeeplyNestedKeysCompareOnceAtEachLevel)
{
    const auto nestedKey = [] (uint8_t container, int depth)
    {
        // container 0x91: [[[...[0]...]]]; container 0x81: {{...{0: 0}...: 0}: 0}
        std::vector<uint8_t> key;
        for (int i = 0; i < depth; ++i)
            key.push_back (container);
        key.push_back (0x00);
        if (container == 0x81)
            key.insert (key.end(), (size_t) depth, 0x00); // the value of each map
        return key;
    };

    for (const uint8_t container : { (uint8_t) 0x91, (uint8_t) 0x81 })
    {
        const auto key = nestedKey (container, 150);
        std::vector<uint8_t> bytes { 0x82 };
        bytes.insert (bytes.end(), key.begin(), key.end());
        bytes.push_back (0x01);
        bytes.insert (bytes.end(), key.begin(), key.end());
        bytes.push_back (0x02);

        const auto p = parseBytes (bytes);
        ASSERT_EQ (p.error, "") << (int) container;
        ASSERT_EQ (p.value.object_items().size(), 1u) << (int) container;    // the same key twice
        EXPECT_EQ (p.value.object_items().begin()->second.int32_value(), 1); // the first kept
    }

    // The order itself: element by element, a proper prefix first, keys before values.
    const auto parsed = [] (std::vector<uint8_t> bytes)
    { return parseBytes (std::move (bytes)).value; };
    EXPECT_TRUE (parsed ({ 0x92, 0x01, 0x02 }) < parsed ({ 0x92, 0x01, 0x03 }));
    EXPECT_FALSE (parsed ({ 0x92, 0x01, 0x03 }) < parsed ({ 0x92, 0x01, 0x02 }));
    EXPECT_TRUE (parsed ({ 0x91, 0x01 }) < parsed ({ 0x92, 0x01, 0x00 }));
    EXPECT_TRUE (parsed ({ 0x91, 0x91, 0x01 }) < parsed ({ 0x91, 0x91, 0x02 }));
    EXPECT_FALSE (parsed ({ 0x91, 0x91, 0x02 }) < parsed ({ 0x91, 0x91, 0x02 }));
    EXPECT_TRUE (parsed ({ 0x81, 0x01, 0x02 }) < parsed ({ 0x81, 0x01, 0x03 }));
    EXPECT_TRUE (parsed ({ 0x81, 0x00, 0x09 }) < parsed ({ 0x81, 0x01, 0x00 }));
    EXPECT_TRUE (parsed ({ 0x81, 0x00, 0x09 }) == parsed ({ 0x81, 0x00, 0x09 }));
    EXPECT_TRUE (parsed ({ 0x90 }) < parsed ({ 0x80 })); // kinds by type code
}
