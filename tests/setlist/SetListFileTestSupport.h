#pragma once

// What the set list file tests share: a reader of the files' CSV and the rows they write.

#include "setlist/SetListFormat.h"

#include "TestEnvironment.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace setlisttest
{
inline constexpr juce::int64 wallStart = 1765656000000;

/** RFC 4180 records of `text`; a last record without its line end (torn by a crash) is
    skipped, as the files promise their readers. */
inline std::vector<juce::StringArray> parseCsv (const juce::String& text)
{
    std::vector<juce::StringArray> rows;
    juce::StringArray row;
    juce::String cell;
    bool quoted = false;
    const auto* p = text.toRawUTF8();
    const auto n = text.getNumBytesAsUTF8();
    std::string bytes;
    for (size_t i = 0; i < n; ++i)
    {
        const char c = p[i];
        if (quoted)
        {
            if (c == '"' && i + 1 < n && p[i + 1] == '"')
            {
                bytes += '"';
                ++i;
            }
            else if (c == '"')
                quoted = false;
            else
                bytes += c;
        }
        else if (c == '"')
            quoted = true;
        else if (c == ',')
        {
            row.add (juce::String::fromUTF8 (bytes.c_str()));
            bytes.clear();
        }
        else if (c == '\r' && i + 1 < n && p[i + 1] == '\n')
        {
            row.add (juce::String::fromUTF8 (bytes.c_str()));
            bytes.clear();
            rows.push_back (row);
            row.clear();
            ++i;
        }
        else
            bytes += c;
    }
    return rows;
}

inline setlist::Entry entry (int n)
{
    return { wallStart + n * 200000, 1 + n % 4, "Title " + juce::String (n) + ", \"quoted\"",
             "-Artist " + juce::String (n), juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac"),
             120.0 + n };
}

inline juce::File freshFolder (const char* name)
{
    auto folder = zvtest::temporaryHome().getChildFile (name);
    folder.deleteRecursively();
    return folder;
}
} // namespace setlisttest
