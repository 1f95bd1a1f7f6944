#include "SettingsTextParsing.h"

#include "main/Settings.h"

#include <cmath>

namespace SettingsText
{
juce::uint16 parsePort (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }

    // Only the low 16 bits are kept, and they depend only on the low 16 bits of every partial
    // result, so the sum is carried in 16-bit unsigned arithmetic and cannot overflow.
    juce::uint16 value = 0;
    while (juce::CharacterFunctions::isDigit (*p))
    {
        value = (juce::uint16) (value * 10u + (juce::uint32) (*p - '0'));
        ++p;
    }

    return negative ? (juce::uint16) (0u - value) : value;
}

double parseGain (const juce::String& text)
{
    const double value = text.getDoubleValue();
    return std::isfinite (value) ? Settings::clampMtGain (value) : 0.0;
}

juce::uint16 parseOscPort (const juce::String& text, juce::uint16 inUse)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    juce::int64 value = 0;
    while (juce::CharacterFunctions::isDigit (*p) && value <= 65535)
    {
        value = value * 10 + (*p - '0');
        ++p;
    }

    if (value > 65535)
        return inUse;
    return value == 0 ? Settings::defaultOscPort : (juce::uint16) value;
}

juce::uint16 parseListenPort (const juce::String& text, juce::uint16 inUse)
{
    const auto digits = text.trim();
    if (digits.isEmpty() || digits.length() > 5 || ! digits.containsOnly ("0123456789"))
        return inUse;
    const int value = digits.getIntValue();
    return value >= 1 && value <= 65535 ? (juce::uint16) value : inUse;
}

double parseLatencyMs (const juce::String& text)
{
    const double value = text.getDoubleValue();
    return Settings::clampLinkLatencyMs (std::isfinite (value) ? value : 0.0);
}

bool isTroubleStatus (const juce::String& status)
{
    return status.containsIgnoreCase ("error") || status.containsIgnoreCase ("failed")
           || status.containsIgnoreCase ("warning");
}

juce::StringArray localIPv4Addresses()
{
    juce::StringArray result;
    for (const auto& address : juce::IPAddress::getAllAddresses (false))
        result.addIfNotAlreadyThere (address.toString());
    return result;
}
} // namespace SettingsText

bool SettingsText::isOutputTrouble (const juce::String& status)
{
    return status.startsWith ("Cannot") || status.startsWith ("Waiting")
           || status.startsWith ("No ");
}
