#pragma once

#include "timecode/TimecodeFrames.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace timecode
{

/** Where each track starts on the console's timeline: the designer's `timecode-tracks.csv`
    (Title,Artist,Start), parsed. Spreadsheets' habits are accepted: a byte order mark, `;` as
    the separator (told by the header row), quoted cells with commas, quotes and line breaks,
    trailing empty cells. Titles and artists match ignoring case after NFC normalisation, first
    row wins. A row that cannot be read is skipped and named in `problems`.

    An immutable value once parsed; any thread may read it. */
class TrackStartTable
{
public:
    struct Problem
    {
        int row = 0; // 1-based line of the file where the row starts
        juce::String reason;
    };

    static TrackStartTable parse (const juce::String& text);

    std::optional<Timecode> startFor (const juce::String& title, const juce::String& artist) const;

    int size() const { return (int) entries.size(); }
    const std::vector<Problem>& getProblems() const { return problems; }

    /** "row 4: start "1:00" is not HH:MM:SS:FF" for the first problem, "+ 2 more" after it;
        empty without problems. */
    juce::String problemsText() const;

    static juce::String keyFor (const juce::String& title, const juce::String& artist);

private:
    struct Entry
    {
        juce::String key;
        Timecode start;
    };
    std::vector<Entry> entries;
    std::vector<Problem> problems;
};

} // namespace timecode
