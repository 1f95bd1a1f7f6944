#include "SetListFiles.h"

#include "setlist/SetListFormat.h"

namespace setlist
{
namespace
{
juce::String systemText()
{
    return AppendFile::lastErrorText();
}
} // namespace

juce::File defaultSetListFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("ZorvaneViewer Set Lists");
}

juce::File setListFolderFor (const juce::String& configured)
{
    if (configured.isNotEmpty() && juce::File::isAbsolutePath (configured))
        return juce::File (configured);
    return defaultSetListFolder();
}

SetListFiles::SetListFiles (juce::File f) : folder (std::move (f)) {}

SetListFiles::~SetListFiles() = default;

bool SetListFiles::open (juce::int64 firstStartMillis)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        error = "Cannot make " + folder.getFullPathName();
        return false;
    }

    const auto base = format::fileBaseName (firstStartMillis);
    for (int n = 1; n < 1000; ++n)
    {
        const auto name = n == 1 ? base : base + " (" + juce::String (n) + ")";
        const auto csv = folder.getChildFile (name + ".csv");
        const auto text = folder.getChildFile (name + ".txt");
        if (csv.exists() || text.exists())
            continue;

        const auto madeCsv = csvOut.make (csv);
        if (madeCsv == AppendFile::Made::exists)
            continue;
        if (madeCsv == AppendFile::Made::failed)
        {
            error = "Cannot write " + csv.getFullPathName() + ": " + systemText();
            return false;
        }
        const auto madeText = textOut.make (text);
        if (madeText != AppendFile::Made::made)
        {
            error = "Cannot write " + text.getFullPathName() + ": " + systemText();
            csvOut.close();
            csv.deleteFile();
            if (madeText == AppendFile::Made::exists)
                continue;
            return false;
        }

        csvPath = csv;
        textPath = text;
        firstStart = firstStartMillis;
        opened = true;
        return true;
    }
    error = "No free file name in " + folder.getFullPathName();
    return false;
}

bool SetListFiles::writeAll (AppendFile& file, const juce::String& text)
{
    return file.appendAndSync (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool SetListFiles::append (const Entry& entry)
{
    const bool first = ! opened;
    if (first && ! open (entry.startMillis))
        return false;

    // The header goes out with the first row in the same write.
    auto row = format::csvRow (entry, firstStart);
    if (first)
        row = format::csvHeader() + row;

    if (! writeAll (csvOut, row))
    {
        error = "Cannot write " + csvPath.getFullPathName() + ": " + systemText();
        return false;
    }
    if (! writeAll (textOut, format::trackLine (entry, firstStart)))
    {
        error = "Cannot write " + textPath.getFullPathName() + ": " + systemText();
        return false;
    }
    error.clear();
    return true;
}

} // namespace setlist
