/*
 * Exercises the SettingsText parsing helpers one function at a time, each against a table of typed
 * text and the value it must yield. Every table entry is checked in its own EXPECT with the input
 * text streamed after it, so a failing row names its input. The functions differ in how strict
 * they are: parsePort reads a prefix and wraps, parseListenPort and parseOscPort refuse to a
 * fallback, and parseGain and parseLatencyMs clamp. The last two tests cover the trouble-word
 * check on status text and the machine's own IPv4 address list.
 */
#include "settings_ui/SettingsTextParsing.h"

#include <gtest/gtest.h>

// parsePort skips leading whitespace, takes an optional sign, reads decimal digits until the first
// non-digit and keeps the result modulo 65536, so "-12" becomes 65536 - 12. A sign or text with no
// digits after it gives 0.
TEST (SettingsTextParsing, portsAreDecimalWithSignAndKeepTheirLow16Bits)
{
    const struct
    {
        const char* text;
        int expected;
    } cases[] = {
        { "3650", 3650 },   { "  -12abc", 65524 },    // low 16 bits of -12
        { "+80", 80 },      { "\t 7000 9000", 7000 }, // reading stops at the first non-digit
        { "70000", 4464 },                            // 70000 - 65536
        { "65535", 65535 }, { "65536", 0 },           { "abc", 0 }, { "", 0 }, { "-", 0 },
        { " - 5", 0 }, // a sign must be followed by digits
        { "0", 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ ((int) SettingsText::parsePort (c.text), c.expected)
            << "text: \"" << c.text << "\"";

    // A number far beyond any integer width still yields its exact low 16 bits:
    // 99999999999999999999 mod 65536 = 65535 (10^20 - 1 = 65536·k + 65535, since 10^20 is a multiple of 65536).
    EXPECT_EQ ((int) SettingsText::parsePort ("99999999999999999999"), 65535);
    // The negative of the value above wraps the other way: 65536 - 65535 = 1.
    EXPECT_EQ ((int) SettingsText::parsePort ("-99999999999999999999"), 1);
}

// parseListenPort is stricter than parsePort. Only plain digits in 1..65535, with surrounding
// whitespace trimmed, are taken. A sign, a decimal point, inner space, trailing letters, 0, empty
// text or overflow all return the fallback passed in (7 here). Leading zeros are accepted: "00080"
// gives 80.
TEST (SettingsTextParsing, aListenPortIsOneTo65535InDigitsOrThePortInUse)
{
    const struct
    {
        const char* text;
        int expected;
    } cases[] = {
        { "3650", 3650 },  { " 3650\t", 3650 }, { "1", 1 },         { "65535", 65535 },
        { "00080", 80 },   { "70000", 7 },     { "65536", 7 },     { "0", 7 },
        { "-1", 7 },       { "+80", 7 },       { "80a", 7 },       { "8 0", 7 },
        { "", 7 },         { "  ", 7 },        { "999999999999", 7 }, { "3.5", 7 },
    };
    for (const auto& c : cases)
        EXPECT_EQ ((int) SettingsText::parseListenPort (c.text, 7), c.expected)
            << "text: \"" << c.text << "\"";
}

// parseGain reads a leading double and ignores what follows it (" 1.5dB" gives 1.5). It clamps to
// 0..4, and anything not a finite number gives 0.
TEST (SettingsTextParsing, gainIsADoubleWithinZeroToFourAndAnythingElseIsZero)
{
    const struct
    {
        const char* text;
        double expected;
    } cases[] = {
        { "1", 1.0 },    { "0.25", 0.25 },  { " 1.5dB", 1.5 }, { "4", 4.0 },
        { "4.01", 4.0 }, { "100", 4.0 },                      // ear-splitting in headphones
        { "1e39", 4.0 }, { "1e300", 4.0 },  { "1e308", 4.0 }, // finite doubles, infinite floats
        { "-2", 0.0 },   { "-1e300", 0.0 }, { "-0", 0.0 },     { "abc", 0.0 },
        { "", 0.0 },     { "nan", 0.0 }, // would reach the audio output and cannot be written as JSON
        { "inf", 0.0 },  { "-inf", 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SettingsText::parseGain (c.text), c.expected) << "text: \"" << c.text << "\"";

    // The text juce::String writes for the double 0.1 must parse back to exactly 0.1, so showing a
    // stored gain in its editor and applying it again does not change it.
    EXPECT_EQ (SettingsText::parseGain (juce::String (0.1)),
               0.1); // the editor's own text reads back
}

// parseOscPort maps 0 and empty text to 8000, refuses values above 65535 by returning the fallback
// (7400 here), and accepts leading whitespace and zeros.
TEST (SettingsTextParsing, oscPortsAboveTheRangeAreRefusedAndZeroIsTheDefault)
{
    const struct
    {
        const char* text;
        int expected;
    } cases[] = {
        { "9000", 9000 },  { "1", 1 },   { "65535", 65535 }, { "65536", 7400 },
        { "99999", 7400 }, // refused: the port in use stays
        { "0", 8000 },     { "", 8000 }, { "00080", 80 },    { " 53", 53 },
    };
    for (const auto& c : cases)
        EXPECT_EQ ((int) SettingsText::parseOscPort (c.text, 7400), c.expected)
            << "text: \"" << c.text << "\"";
}

// parseLatencyMs reads a leading double, ignoring trailing unit text, and clamps it to -100..100.
// An explicit plus sign is accepted, and text that is not a finite number gives 0.
TEST (SettingsTextParsing, latencyIsClampedToPlusMinusHundred)
{
    struct Case
    {
        const char* text;
        double expected;
    };
    const Case cases[] = { { "0", 0.0 },       { "12.5", 12.5 },   { "-12.5 ms", -12.5 },
                           { "100", 100.0 },   { "100.5", 100.0 }, { "500", 100.0 },
                           { "-101", -100.0 }, { "abc", 0.0 },     { "", 0.0 },
                           { "nan", 0.0 },     { "-inf", 0.0 },    { "+7", 7.0 } };
    for (const auto& c : cases)
        EXPECT_EQ (SettingsText::parseLatencyMs (c.text), c.expected)
            << "text: \"" << c.text << "\"";
}

// The cases match "WARNING", "Failed" and "error" in differing case as trouble, while "Running"
// and empty text are not trouble.
TEST (SettingsTextParsing, troubleStatusIgnoresCase)
{
    EXPECT_TRUE (SettingsText::isTroubleStatus ("WARNING: component is slow"));
    EXPECT_TRUE (SettingsText::isTroubleStatus ("Load Failed"));
    EXPECT_TRUE (SettingsText::isTroubleStatus ("TouchEngine error 3"));
    EXPECT_FALSE (SettingsText::isTroubleStatus ("Running"));
    EXPECT_FALSE (SettingsText::isTroubleStatus (""));
}

// The address list depends on the machine, so only its shape is checked: each entry splits into
// four dot-separated parts, and a case-sensitive removeDuplicates leaves the count unchanged.
TEST (SettingsTextParsing, localAddressesAreIPv4WithoutDuplicates)
{
    const auto addresses = SettingsText::localIPv4Addresses();
    for (const auto& a : addresses)
        EXPECT_EQ (juce::StringArray::fromTokens (a, ".", {}).size(), 4) << a;

    juce::StringArray unique (addresses);
    unique.removeDuplicates (false);
    EXPECT_EQ (unique.size(), addresses.size());
}
