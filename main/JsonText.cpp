#include "JsonText.h"

#include <charconv>
#include <cmath>

namespace
{
constexpr int indentStep = 2;
constexpr int maximumDecimals = 15;
const char* const lineEnd = "\r\n";

void appendString (juce::String& out, const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    bytes << '"';
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        switch (c)
        {
            case '"':
                bytes << "\\\"";
                break;
            case '\\':
                bytes << "\\\\";
                break;
            case '\b':
                bytes << "\\b";
                break;
            case '\f':
                bytes << "\\f";
                break;
            case '\n':
                bytes << "\\n";
                break;
            case '\r':
                bytes << "\\r";
                break;
            case '\t':
                bytes << "\\t";
                break;
            default:
                if (c < 0x20)
                {
                    bytes << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                }
                else
                {
                    char utf8[8] {};
                    juce::CharPointer_UTF8 (utf8).write (c);
                    bytes << utf8;
                }
                break;
        }
    }
    bytes << '"';
    out << bytes.toUTF8();
}

void appendValue (juce::String& out, const juce::var& v, int indent);

void appendSpaces (juce::String& out, int count)
{
    out << juce::String::repeatedString (" ", count);
}

void appendObject (juce::String& out, juce::DynamicObject& object, int indent)
{
    const auto& members = object.getProperties();
    out << "{" << lineEnd;
    for (int i = 0; i < members.size(); ++i)
    {
        appendSpaces (out, indent + indentStep);
        appendString (out, members.getName (i).toString());
        out << ": ";
        appendValue (out, members.getValueAt (i), indent + indentStep);
        out << (i < members.size() - 1 ? "," : "") << lineEnd;
    }
    appendSpaces (out, indent);
    out << "}";
}

void appendArray (juce::String& out, const juce::Array<juce::var>& array, int indent)
{
    out << "[";
    if (! array.isEmpty())
    {
        out << lineEnd;
        for (int i = 0; i < array.size(); ++i)
        {
            appendSpaces (out, indent + indentStep);
            appendValue (out, array.getReference (i), indent + indentStep);
            out << (i < array.size() - 1 ? "," : "") << lineEnd;
        }
        appendSpaces (out, indent);
    }
    out << "]";
}

void appendValue (juce::String& out, const juce::var& v, int indent)
{
    if (v.isString())
        appendString (out, v.toString());
    else if (v.isVoid() || v.isUndefined())
        out << "null";
    else if (v.isBool())
        out << (static_cast<bool> (v) ? "true" : "false");
    else if (v.isDouble())
        out << jsonNumberText (static_cast<double> (v));
    else if (v.isInt() || v.isInt64())
        out << juce::String (static_cast<juce::int64> (v));
    else if (const auto* array = v.getArray())
        appendArray (out, *array, indent);
    else if (auto* object = v.getDynamicObject())
        appendObject (out, *object, indent);
    else
        out << "null"; // methods and binary data have no JSON form
}
} // namespace

juce::String jsonNumberText (double value)
{
    if (! std::isfinite (value))
        return "null";

    // Fixed notation with 15 decimals, then the trailing zeros dropped down to one decimal.
    // std::to_chars never looks at the C locale, so a decimal comma cannot creep in.
    char text[400];
    const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed,
                                       maximumDecimals);
    std::string digits (text, result.ptr);
    const auto point = digits.find ('.');
    if (point != std::string::npos)
    {
        auto last = digits.find_last_not_of ('0');
        if (last == point)
            ++last; // keep "N.0"
        digits.erase (last + 1);
    }
    return juce::String (digits);
}

juce::String toJsonText (const juce::var& value)
{
    juce::String out;
    out.preallocateBytes (1024);
    appendValue (out, value, 0);
    return out;
}
