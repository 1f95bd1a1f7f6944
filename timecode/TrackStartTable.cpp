/*
 * Reads the track-start CSV into keyed entries and a list of problems. splitRows turns the text
 * into rows tagged with the line they start on, and separatorOf picks `;` or `,` from the first
 * line. parse skips an optional header, trims trailing empty cells, checks each row and keys it by
 * folded title and artist. startFor then searches those entries in file order.
 */
#include "TrackStartTable.h"

#include "timecode/MatchingText.h"

namespace timecode
{
namespace
{
// A row's cells together with the 1-based line on which the row began, used in problem reports.
struct Row
{
    int line = 0;
    juce::StringArray cells;
};

/** RFC 4180 rows: quoted cells may hold the separator, doubled quotes and line breaks. */
std::vector<Row> splitRows (const juce::String& text, juce::juce_wchar separator)
{
    std::vector<Row> rows;
    Row row;
    juce::String cell;
    // cellStarted means an opening quote or a non-blank character has been seen, so any later
    // quote is literal text. A row with no separator, quote or non-blank character leaves
    // rowHasContent false and is dropped.
    bool quoted = false, cellStarted = false, rowHasContent = false;
    int line = 1;
    row.line = 1;

    const auto endCell = [&]
    {
        row.cells.add (cell);
        cell.clear();
        cellStarted = false;
    };
    const auto endRow = [&]
    {
        endCell();
        if (rowHasContent)
            rows.push_back (row);
        row = {};
        // The line counter was already advanced for the break that ended this row, so the next row
        // gets the following line, even after quoted line breaks.
        row.line = line;
        rowHasContent = false;
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (quoted)
        {
            if (c == '"')
            {
                // A doubled quote inside quotes is one literal quote. Any character after a
                // closing quote carries on as unquoted text of the same cell.
                if (*p == '"')
                {
                    cell << '"';
                    ++p;
                }
                else
                {
                    quoted = false;
                }
            }
            else
            {
                if (c == '\n')
                    ++line;
                cell << c;
            }
            continue;
        }

        // A quote after leading spaces still opens quoting, because spaces do not mark the cell
        // started; those spaces stay in the cell.
        if (c == '"' && ! cellStarted)
        {
            quoted = true;
            cellStarted = true;
            rowHasContent = true;
        }
        else if (c == separator)
        {
            endCell();
            rowHasContent = true;
        }
        else if (c == '\r')
        {
            // CRLF or a lone CR both end the row.
            if (*p == '\n')
                ++p;
            ++line;
            endRow();
        }
        else if (c == '\n')
        {
            ++line;
            endRow();
        }
        else
        {
            cell << c;
            if (! juce::CharacterFunctions::isWhitespace (c))
            {
                cellStarted = true;
                rowHasContent = true;
            }
        }
    }
    // Ends the last row even when the text has no final line break. An empty trailing row is
    // dropped through rowHasContent.
    endRow();
    return rows;
}

juce::juce_wchar separatorOf (const juce::String& text)
{
    // The header row tells: "Title;Artist;Start" from a spreadsheet set to `;`.
    const auto firstLine = text.upToFirstOccurrenceOf ("\n", false, false);
    // A first line with both characters, or with neither, gives `,`.
    return firstLine.containsChar (';') && ! firstLine.containsChar (',') ? ';' : ',';
}

bool isHeader (const Row& row)
{
    return row.cells.size() >= 3 && row.cells[0].trim().equalsIgnoreCase ("title")
           && row.cells[1].trim().equalsIgnoreCase ("artist")
           && row.cells[2].trim().equalsIgnoreCase ("start");
}
} // namespace

juce::String TrackStartTable::keyFor (const juce::String& title, const juce::String& artist)
{
    // The 0x1f control character separates the folded title from the folded artist, so moving
    // words from one field to the other changes the key.
    return foldForMatching (title.trim()) + juce::String::charToString (0x1f)
           + foldForMatching (artist.trim());
}

TrackStartTable TrackStartTable::parse (const juce::String& input)
{
    TrackStartTable table;
    auto text = input;
    // Drops a leading U+FEFF so that the header's first cell still compares equal to "title".
    if (text.startsWithChar (0xfeff))
        text = text.substring (1);

    auto rows = splitRows (text, separatorOf (text));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = rows[i];
        // Only the first row is tested as a header; a header further down is reported as an
        // unreadable start.
        if (i == 0 && isHeader (row))
            continue;

        // Spreadsheets add empty cells to the right; anything else beyond three is a mistake.
        while (row.cells.size() > 3 && row.cells[row.cells.size() - 1].trim().isEmpty())
            row.cells.remove (row.cells.size() - 1);

        if (row.cells.size() != 3)
        {
            // Example: the row "A,B" is reported as "expected Title,Artist,Start, found 2 cells".
            table.problems.push_back ({ row.line, "expected Title,Artist,Start, found "
                                                      + juce::String (row.cells.size())
                                                      + (row.cells.size() == 1 ? " cell" : " cells") });
            continue;
        }
        if (row.cells[0].trim().isEmpty())
        {
            table.problems.push_back ({ row.line, "no title" });
            continue;
        }
        // parseTimecode trims the cell itself, so " 01:00:00:00 " is accepted.
        const auto start = parseTimecode (row.cells[2]);
        if (! start.has_value())
        {
            table.problems.push_back (
                { row.line, "start \"" + row.cells[2].trim() + "\" is not HH:MM:SS:FF" });
            continue;
        }
        table.entries.push_back ({ keyFor (row.cells[0], row.cells[1]), *start });
    }
    return table;
}

std::optional<Timecode> TrackStartTable::startFor (const juce::String& title,
                                                   const juce::String& artist) const
{
    if (entries.empty())
        return std::nullopt;
    const auto key = keyFor (title, artist);
    // A linear scan in file order, so the first of several rows with the same key wins.
    for (const auto& entry : entries)
        if (entry.key == key)
            return entry.start;
    return std::nullopt;
}

juce::String TrackStartTable::problemsText() const
{
    if (problems.empty())
        return {};
    auto text = "row " + juce::String (problems.front().row) + ": " + problems.front().reason;
    if (problems.size() > 1)
        text << " + " << juce::String ((int) problems.size() - 1) << " more";
    return text;
}

} // namespace timecode
