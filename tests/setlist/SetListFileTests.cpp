// The set list files on a real disk: rows appended as they come, names never reused, and a
// writer killed mid-run leaves a file that parses and holds every row it finished.

#include "setlist/SetListFiles.h"
#include "setlist/SetListFormat.h"
#include "setlist/SetListWriter.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr juce::int64 wallStart = 1765656000000;

/** RFC 4180 records of `text`; a last record without its line end (torn by a crash) is
    skipped, as the files promise their readers. */
std::vector<juce::StringArray> parseCsv (const juce::String& text)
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

setlist::Entry entry (int n)
{
    return { wallStart + n * 200000, 1 + n % 4, "Title " + juce::String (n) + ", \"quoted\"",
             "-Artist " + juce::String (n), juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac"),
             120.0 + n };
}

juce::File freshFolder (const char* name)
{
    auto folder = zvtest::temporaryHome().getChildFile (name);
    folder.deleteRecursively();
    return folder;
}
} // namespace

TEST (SetListFiles, RowsAreAppendedAndReadBackAsCsvAndTracklist)
{
    const auto folder = freshFolder ("lists");
    juce::File csv;
    {
        setlist::SetListFiles files (folder);
        for (int n = 0; n < 3; ++n)
            ASSERT_TRUE (files.append (entry (n))) << files.lastError();
        csv = files.csvFile();

        // Each row is on the disk as soon as append returns.
        const auto rows = parseCsv (csv.loadFileAsString());
        ASSERT_EQ (rows.size(), 4u);
    }
    EXPECT_EQ (csv.getParentDirectory(), folder);
    EXPECT_EQ (csv.getFileNameWithoutExtension(),
               setlist::format::fileBaseName (wallStart));

    const auto rows = parseCsv (csv.loadFileAsString());
    ASSERT_EQ (rows.size(), 4u);
    EXPECT_EQ (rows[0].joinIntoString ("|"), "Start|Since first|Deck|Title|Artist|Album|BPM");
    EXPECT_EQ (rows[2][1], "00:03:20");
    EXPECT_EQ (rows[2][2], "2");
    EXPECT_EQ (rows[2][3], "Title 1, \"quoted\"");
    EXPECT_EQ (rows[2][4], "'-Artist 1");
    EXPECT_EQ (rows[2][5], juce::String::fromUTF8 ("\xe6\x97\xa5\xe6\x9c\xac"));
    EXPECT_EQ (rows[2][6], "121.00");

    juce::StringArray lines;
    lines.addLines (csv.withFileExtension ("txt").loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[1], juce::String::fromUTF8 ("03:20 -Artist 1 \xe2\x80\x93 Title 1, \"quoted\""));
}

TEST (SetListFiles, AnExistingFileIsNeverOverwritten)
{
    const auto folder = freshFolder ("taken");
    ASSERT_TRUE (folder.createDirectory());
    const auto base = setlist::format::fileBaseName (wallStart);
    ASSERT_TRUE (folder.getChildFile (base + ".csv").replaceWithText ("earlier run"));
    ASSERT_TRUE (folder.getChildFile (base + " (2).txt").replaceWithText ("earlier run"));

    setlist::SetListFiles files (folder);
    ASSERT_TRUE (files.append (entry (0))) << files.lastError();
    EXPECT_EQ (files.csvFile().getFileName(), base + " (3).csv");
    EXPECT_EQ (folder.getChildFile (base + ".csv").loadFileAsString(), "earlier run");
    EXPECT_EQ (folder.getChildFile (base + " (2).txt").loadFileAsString(), "earlier run");
}

TEST (SetListFiles, AFolderThatCannotBeMadeIsReportedAndNothingElseBreaks)
{
    const auto blocker = freshFolder ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder should be"));
    setlist::SetListFiles files (blocker.getChildFile ("lists"));
    EXPECT_FALSE (files.append (entry (0)));
    EXPECT_TRUE (files.lastError().contains ("lists")) << files.lastError();
}

// A process that writes rows and is killed at a random point: every row it reported finished
// is in the file, and the file parses (a torn last row is skipped by the reader).
TEST (SetListFiles, AWriterKilledMidRunLeavesEveryFinishedRow)
{
    const auto folder = freshFolder ("crash");
    int pipeFds[2];
    ASSERT_EQ (pipe (pipeFds), 0);

    const auto child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        close (pipeFds[0]);
        setlist::SetListFiles files (folder);
        for (int n = 0;; ++n)
        {
            if (! files.append (entry (n)))
                _exit (3);
            const char done = 1;
            if (write (pipeFds[1], &done, 1) != 1)
                _exit (4);
        }
    }
    close (pipeFds[1]);

    int finished = 0;
    char c;
    while (finished < 25 && read (pipeFds[0], &c, 1) == 1)
        ++finished;
    kill (child, SIGKILL);
    int status = 0;
    waitpid (child, &status, 0);
    while (read (pipeFds[0], &c, 1) == 1) // rows reported after the count was read
        ++finished;
    close (pipeFds[0]);
    ASSERT_TRUE (WIFSIGNALED (status));
    ASSERT_GE (finished, 25);

    const auto csvFiles = folder.findChildFiles (juce::File::findFiles, false, "*.csv");
    ASSERT_EQ (csvFiles.size(), 1);
    const auto rows = parseCsv (csvFiles[0].loadFileAsString());
    ASSERT_GE ((int) rows.size(), finished + 1); // the header and every finished row
    for (size_t r = 1; r < rows.size(); ++r)
    {
        ASSERT_EQ (rows[r].size(), 7) << r;
        EXPECT_EQ (rows[r][3], entry ((int) r - 1).title) << r;
    }
}

// The writer thread: entries added on one thread end up in the files of the folder it was
// given, and a new folder starts new files there.
TEST (SetListWriter, WritesOffTheCallersThreadIntoTheChosenFolder)
{
    const auto first = freshFolder ("first");
    const auto second = freshFolder ("second");
    {
        setlist::SetListWriter writer;
        writer.setFolder (first);
        writer.add (entry (0));
        writer.add (entry (1));
        for (int i = 0; i < 1000 && parseCsv (writer.currentCsvFile().loadFileAsString()).size() < 3;
             ++i)
            juce::Thread::sleep (10);
        writer.setFolder (second);
        writer.add (entry (2));
    } // the destructor finishes what is queued
    const auto inFirst = first.findChildFiles (juce::File::findFiles, false, "*.csv");
    const auto inSecond = second.findChildFiles (juce::File::findFiles, false, "*.csv");
    ASSERT_EQ (inFirst.size(), 1);
    ASSERT_EQ (inSecond.size(), 1);
    EXPECT_EQ (parseCsv (inFirst[0].loadFileAsString()).size(), 3u);
    EXPECT_EQ (parseCsv (inSecond[0].loadFileAsString()).size(), 2u);
}
