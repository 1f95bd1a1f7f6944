// Every value of the public MessagePack test corpus, in every encoding it lists, decodes to
// the stated value, checked through the accessors.
#include "feed/msgpack/MsgPack.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>

using msgpack11::MsgPack;

namespace
{
// The corpus lies under the ZV_TEST_DATA directory, which the build has to define for this to
// compile.
juce::File corpusFile()
{
    return juce::File (ZV_TEST_DATA)
        .getChildFile ("msgpack-test-suite/msgpack-test-suite.json");
}

// Turns the corpus's dash-separated hex, such as "01-ff", into bytes. Empty tokens are skipped, so
// an empty string gives no bytes, which is what an empty binary or ext payload needs.
std::vector<uint8_t> bytesFromDashedHex (const juce::String& text)
{
    std::vector<uint8_t> bytes;
    for (const auto& part : juce::StringArray::fromTokens (text, "-", ""))
        if (part.isNotEmpty())
            bytes.push_back ((uint8_t) part.getHexValue32());
    return bytes;
}

// A parse error fails the current test through the expectation, but the value is still returned so
// the caller's checks run too.
MsgPack decode (const std::vector<uint8_t>& bytes)
{
    std::string error;
    auto value = MsgPack::parse (bytes.data(), bytes.size(), error);
    EXPECT_EQ (error, "");
    return value;
}

/** Compares a decoded value with the corpus's JSON value, recursively. */
void expectMatches (const MsgPack& value, const juce::var& expected, const std::string& where)
{
    // Each recursion appends "[i]" or ".key" to the path, so a failure deep inside names the exact
    // element.
    SCOPED_TRACE (where);

    if (expected.isVoid() || expected.isUndefined())
        EXPECT_TRUE (value.is_null());
    else if (expected.isBool())
    {
        ASSERT_EQ (value.type(), MsgPack::BOOL);
        EXPECT_EQ (value.bool_value(), (bool) expected);
    }
    else if (expected.isString())
    {
        ASSERT_EQ (value.type(), MsgPack::STRING);
        EXPECT_EQ (value.string_value(), expected.toString().toStdString());
    }
    else if (expected.isInt() || expected.isInt64() || expected.isDouble())
    {
        // Every number is compared as a double first. The exact int64 check applies only when the
        // decoded value is integer-typed, so a float encoding of a whole number is checked by the
        // double comparison alone.
        ASSERT_TRUE (value.is_number());
        EXPECT_EQ (value.float64_value(), (double) expected);
        if (value.is_integer())
            EXPECT_EQ (value.int64_value(), (juce::int64) expected);
    }
    else if (expected.isArray())
    {
        ASSERT_EQ (value.type(), MsgPack::ARRAY);
        // The ASSERT returns before any indexing, so a size mismatch cannot read past the decoded
        // array.
        ASSERT_EQ (value.array_items().size(), (size_t) expected.size());
        for (int i = 0; i < expected.size(); ++i)
            expectMatches (value[(size_t) i], expected[i], where + "[" + std::to_string (i) + "]");
    }
    else if (auto* object = expected.getDynamicObject())
    {
        // JSON object keys are strings, so each is looked up by its text. Equal sizes plus every
        // key found with a matching value means the decoded map holds exactly these entries.
        ASSERT_EQ (value.type(), MsgPack::OBJECT);
        ASSERT_EQ (value.object_items().size(), (size_t) object->getProperties().size());
        for (const auto& property : object->getProperties())
        {
            const auto key = property.name.toString().toStdString();
            expectMatches (value[key], property.value, where + "." + key);
        }
    }
    else
        FAIL() << "unexpected JSON value";
}

/** Expected bytes of a timestamp extension of the length the encoding uses (4, 8 or 12). */
std::vector<uint8_t> timestampBytes (juce::int64 seconds, juce::int64 nanoseconds, size_t length)
{
    std::vector<uint8_t> bytes;
    auto put = [&] (uint64_t v, int count)
    {
        // Writes the low count bytes of v, most significant first.
        for (int i = count - 1; i >= 0; --i)
            bytes.push_back ((uint8_t) (v >> (8 * i)));
    };

    if (length == 4)
        put ((uint64_t) seconds, 4);
    else if (length == 8)
        put (((uint64_t) nanoseconds << 34) | (uint64_t) seconds, 8);
    else
    {
        // Any other length takes the 12-byte form: 4 bytes of nanoseconds, then 8 bytes of
        // seconds.
        put ((uint64_t) nanoseconds, 4);
        put ((uint64_t) seconds, 8);
    }
    return bytes;
}
} // namespace

TEST (MsgPackConformance, EveryCorpusValueInEveryEncodingDecodes)
{
    const auto corpus = juce::JSON::parse (corpusFile());
    auto* groups = corpus.getDynamicObject();
    // The corpus is an object of groups, each an array of cases. A case lists its encodings under
    // "msgpack" and its expected value under one kind key.
    ASSERT_NE (groups, nullptr) << corpusFile().getFullPathName();

    int encodingsChecked = 0;

    for (const auto& group : groups->getProperties())
    {
        for (const auto& testCase : *group.value.getArray())
        {
            for (const auto& encoding : *testCase["msgpack"].getArray())
            {
                const auto where =
                    group.name.toString().toStdString() + " " + encoding.toString().toStdString();
                SCOPED_TRACE (where);
                const auto value = decode (bytesFromDashedHex (encoding.toString()));
                ++encodingsChecked;

                // The kind key picks the comparison; if a case had several, the first in this
                // chain would win.
                if (testCase.hasProperty ("nil"))
                    EXPECT_TRUE (value.is_null());
                else if (testCase.hasProperty ("bool"))
                    expectMatches (value, testCase["bool"], where);
                else if (testCase.hasProperty ("binary"))
                {
                    ASSERT_EQ (value.type(), MsgPack::BINARY);
                    EXPECT_EQ (value.binary_items(),
                               bytesFromDashedHex (testCase["binary"].toString()));
                }
                else if (testCase.hasProperty ("bignum"))
                {
                    // Exact 64-bit values, given as text because JSON numbers cannot hold them.
                    const auto text = testCase["bignum"].toString().toStdString();
                    ASSERT_TRUE (value.is_number());
                    // An integer-typed result is read as signed only when the text starts with
                    // '-', since positive values above INT64_MAX fit only the unsigned accessor.
                    if (! value.is_integer())
                        EXPECT_EQ (value.float64_value(), std::stod (text));
                    else if (text[0] == '-')
                        EXPECT_EQ (value.int64_value(), std::stoll (text));
                    else
                        EXPECT_EQ (value.uint64_value(), std::stoull (text));
                }
                else if (testCase.hasProperty ("number"))
                {
                    expectMatches (value, testCase["number"], where);
                    // A float32 result is also checked through its own accessor, against the
                    // expected value rounded to float.
                    if (value.type() == MsgPack::FLOAT32)
                        EXPECT_EQ (value.float32_value(), (float) (double) testCase["number"]);
                }
                else if (testCase.hasProperty ("string"))
                    expectMatches (value, testCase["string"], where);
                else if (testCase.hasProperty ("array"))
                    expectMatches (value, testCase["array"], where);
                else if (testCase.hasProperty ("map"))
                    expectMatches (value, testCase["map"], where);
                else if (testCase.hasProperty ("timestamp"))
                {
                    // Timestamps are extension type -1 and are kept as raw bytes. The expected
                    // bytes are built at the length the encoding chose, so the 4, 8 and 12 byte
                    // forms are each checked as given.
                    ASSERT_EQ (value.type(), MsgPack::EXTENSION);
                    const auto& [type, data] = value.extension_items();
                    EXPECT_EQ (type, -1);
                    const auto& stamp = testCase["timestamp"];
                    EXPECT_EQ (data, timestampBytes ((juce::int64) stamp[0], (juce::int64) stamp[1],
                                                     data.size()));
                    // Without this check, an unexpected length would fall into the 12-byte branch
                    // and fail only as a byte mismatch.
                    EXPECT_TRUE (data.size() == 4 || data.size() == 8 || data.size() == 12);
                }
                else if (testCase.hasProperty ("ext"))
                {
                    ASSERT_EQ (value.type(), MsgPack::EXTENSION);
                    const auto& ext = testCase["ext"];
                    EXPECT_EQ (value.extension_items().first, (int) ext[0]);
                    EXPECT_EQ (value.extension_items().second,
                               bytesFromDashedHex (ext[1].toString()));
                }
                else
                    ADD_FAILURE() << "unknown corpus case kind";
            }
        }
    }

    // Guards against a corpus with few cases passing while checking little.
    EXPECT_GT (encodingsChecked, 150);
}
