// The settings file's JSON writer: the exact text for each kind of value, and that JUCE's own
// parser reads every text back to the same value.

#include "main/JsonText.h"

#include <gtest/gtest.h>

namespace
{
// The literal's bytes are read as UTF-8, so test text can hold non-ASCII characters.
juce::String utf8 (const char* bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes));
}

// The object is owned by the returned var; properties keep the order given, which the layout tests
// depend on.
juce::var objectOf (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        object->setProperty (key, value);
    return juce::var (object);
}
} // namespace

TEST (JsonText, StringsKeepUtf8AndEscapeOnlyQuotesBackslashesAndControls)
{
    struct Case
    {
        juce::String text;
        const char* expected; // UTF-8 bytes of the written string, quotes included
    };
    const Case cases[] = {
        { "plain", "\"plain\"" },
        { "say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\"" },
        { utf8 ("\xe6\x9d\xb1\xe4\xba\xac Drift"), "\"\xe6\x9d\xb1\xe4\xba\xac Drift\"" },
        { utf8 ("\xec\x84\x9c\xec\x9a\xb8 / na\xc3\xafve / \xf0\x9f\x8e\xb5"),
          "\"\xec\x84\x9c\xec\x9a\xb8 / na\xc3\xafve / \xf0\x9f\x8e\xb5\"" }, // beyond the BMP
        { "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"" },
        { "bell\a", "\"bell\\u0007\"" }, // JSON has no \a
        { juce::String::charToString (0x01) + juce::String::charToString (0x1f),
          "\"\\u0001\\u001f\"" },
        { "/ and \x7f stay", "\"/ and \x7f stay\"" }, // JSON needs neither escaped
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        const auto text = toJsonText (c.text);
        EXPECT_EQ (std::string (text.toRawUTF8()), std::string (c.expected));

        juce::var back;
        // Wrapping the text in brackets hands the parser an array, and the value read back must
        // equal the input.
        ASSERT_TRUE (juce::JSON::parse ("[" + text + "]", back).wasOk());
        EXPECT_EQ (back[0].toString(), c.text);
    }
}

TEST (JsonText, NumbersHaveAtMostFifteenDecimals)
{
    struct Case
    {
        double value;
        const char* expected;
    };
    // Each value is expected rounded to 15 decimals, trailing zeros dropped but one decimal kept:
    // 2/3 ends in 7, and 1e-20 rounds to 0.0.
    const Case cases[] = {
        { 1.0, "1.0" },
        { 30.0, "30.0" },
        { 0.0, "0.0" },
        { 0.5, "0.5" },
        { 1.0 / 3.0, "0.333333333333333" }, // JUCE writes 16 decimals here
        { 2.0 / 3.0, "0.666666666666667" },
        { -1.25, "-1.25" },
        { 0.1, "0.1" },
        { 1234567.875, "1234567.875" },
        { 1e-20, "0.0" }, // below the last decimal
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (jsonNumberText (c.value), c.expected);
        EXPECT_EQ (toJsonText (c.value), c.expected);
    }
    // Infinity and NaN have no JSON number form, so both are expected as null.
    EXPECT_EQ (jsonNumberText (std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ (jsonNumberText (std::numeric_limits<double>::quiet_NaN()), "null");
}

TEST (JsonText, OtherScalars)
{
    EXPECT_EQ (toJsonText (true), "true");
    EXPECT_EQ (toJsonText (false), "false");
    EXPECT_EQ (toJsonText (3650), "3650");
    // A value beyond 32 bits keeps all its digits.
    EXPECT_EQ (toJsonText ((juce::int64) -5000000000), "-5000000000");
    EXPECT_EQ (toJsonText (juce::var()), "null");
}

TEST (JsonText, ObjectsAndArraysUseTheMultiLineLayoutWithCrlf)
{
    juce::Array<juce::var> list { 1, "two" };
    const auto value = objectOf ({ { "b", 1 },
                                   { "a", juce::var (list) },
                                   { "empty", juce::var (juce::Array<juce::var>()) },
                                   { "inner", objectOf ({ { "x", 0.25 } }) } });

    // Two spaces of indent per level, CRLF line ends, a space after each colon, and an empty array
    // stays on one line as [].
    EXPECT_EQ (toJsonText (value), "{\r\n"
                                   "  \"b\": 1,\r\n"
                                   "  \"a\": [\r\n"
                                   "    1,\r\n"
                                   "    \"two\"\r\n"
                                   "  ],\r\n"
                                   "  \"empty\": [],\r\n"
                                   "  \"inner\": {\r\n"
                                   "    \"x\": 0.25\r\n"
                                   "  }\r\n"
                                   "}");
    EXPECT_EQ (toJsonText (objectOf ({})), "{\r\n}");
}

// For text JUCE writes in the same form (ASCII, no BEL, few decimals), both writers agree byte
// for byte: the layout is the one the settings file has always had.
TEST (JsonText, LayoutMatchesJucesWriterWhereItsOutputIsValid)
{
    const auto value = objectOf ({ { "ipAddress", "127.0.0.1" },
                                   { "listenMulticast", false },
                                   { "port", 3650 },
                                   { "mtGain", 1.0 },
                                   { "fps", 30.0 },
                                   { "toxFile", "C:\\shows\\\"a\".tox\r\n" },
                                   { "list", juce::var (juce::Array<juce::var> { 0.5, true }) } });
    // JUCE's writer is asked for the multi-line form with 15 decimal places; every member is ASCII
    // with few decimals, so both writers should give the same bytes.
    EXPECT_EQ (toJsonText (value), juce::JSON::toString (value, false, 15));
}
