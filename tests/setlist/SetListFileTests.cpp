// The set list files on a real disk: rows in start order, each file rewritten whole, names never
// reused, a writer killed mid-run or a full disk never leaving a torn row, a set continued after a
// restart.

#include "log/Troubles.h"
#include "setlist/SetListFiles.h"
#include "setlist/SetListFormat.h"
#include "setlist/SetListWriter.h"

#include "FullDisk.h"
#include "KilledWriter.h"
#include "SetListFileTestSupport.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace setlisttest;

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

// With the user's Documents folder missing, the default folder is still named under the user's
// folder, never under the current drive's root.
TEST (SetListFiles, TheDefaultFolderStaysInTheUsersFolderWhenThatIsMissing)
{
    zvtest::clearTemporaryHome();
    EXPECT_TRUE (setlist::defaultSetListFolder().isAChildOf (zvtest::temporaryHome()))
        << setlist::defaultSetListFolder().getFullPathName();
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
    const auto finished = rowsOfAKilledWriter (folder, 25);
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

// Tracks reach the minimum in another order than they started: the files list them in start
// order, count "Since first" from the earliest start and are named by it; the names they had
// before an earlier start came go.
TEST (SetListFiles, RowsAreKeptInStartOrderAndTheFilesNamedByTheEarliestStart)
{
    const auto folder = freshFolder ("order");
    setlist::SetListFiles files (folder);
    ASSERT_TRUE (files.append (entry (2))) << files.lastError();
    const auto firstName = files.csvFile();
    ASSERT_TRUE (files.append (entry (3))) << files.lastError();
    ASSERT_TRUE (files.append (entry (0))) << files.lastError(); // cued long, played first
    ASSERT_TRUE (files.append (entry (1))) << files.lastError();

    EXPECT_EQ (files.csvFile().getFileNameWithoutExtension(), setlist::format::fileBaseName (wallStart));
    EXPECT_FALSE (firstName.exists());
    EXPECT_FALSE (firstName.withFileExtension ("txt").exists());

    const auto rows = parseCsv (files.csvFile().loadFileAsString());
    ASSERT_EQ (rows.size(), 5u);
    const char* since[] = { "00:00:00", "00:03:20", "00:06:40", "00:10:00" };
    for (int n = 0; n < 4; ++n)
    {
        EXPECT_EQ (rows[(size_t) n + 1][3], entry (n).title) << n;
        EXPECT_EQ (rows[(size_t) n + 1][1], since[n]) << n;
    }
    juce::StringArray lines;
    lines.addLines (files.textFile().loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 4);
    EXPECT_TRUE (lines[0].startsWith ("00:00 -Artist 0")) << lines[0];
    EXPECT_TRUE (lines[3].startsWith ("10:00 -Artist 3")) << lines[3];
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.csv").size(), 1);
}

// A full disk (here a file size limit the process cannot pass): no file is ever torn or
// merged, a new set leaves no empty files, the rows wait in memory and go out in order once
// the disk takes them again.
TEST (SetListFiles, AFullDiskNeverTearsARowAndTheRowsGoOutOnceItTakesThemAgain)
{
    const auto folder = freshFolder ("full");
    {
        zvtest::ScopedFullDisk full (0);
        ASSERT_TRUE (full.isActive());
        setlist::SetListFiles files (folder);
        EXPECT_FALSE (files.append (entry (0)));
        EXPECT_TRUE (files.hasUnwritten());
        EXPECT_FALSE (files.lastError().isEmpty());
    }
    // Nothing at all is left behind by a set that never got its first row out.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 0);

    setlist::SetListFiles files (folder);
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE (files.append (entry (n))) << files.lastError();
    const auto csv = files.csvFile();
    const auto before = csv.loadFileAsString();
    {
        zvtest::ScopedFullDisk full ((std::int64_t) before.getNumBytesAsUTF8() + 40);
        ASSERT_TRUE (full.isActive());
        EXPECT_FALSE (files.append (entry (3)));
        EXPECT_FALSE (files.append (entry (4)));
        EXPECT_FALSE (files.write());
        EXPECT_FALSE (files.lastError().isEmpty());
        EXPECT_EQ (csv.loadFileAsString(), before); // the last whole file, not a torn row
    }
    // The two files and the set's hidden state beside them; no temporary file left behind.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 3);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.part").size(), 0);
    ASSERT_TRUE (files.write()) << files.lastError();
    EXPECT_TRUE (files.lastError().isEmpty());
    const auto rows = parseCsv (csv.loadFileAsString());
    ASSERT_EQ (rows.size(), 6u);
    for (int n = 0; n < 5; ++n)
    {
        ASSERT_EQ (rows[(size_t) n + 1].size(), 7) << n;
        EXPECT_EQ (rows[(size_t) n + 1][3], entry (n).title) << n;
    }
}

// A program started again soon after (a crash mid-set) continues the set written last, in its
// own files; after a longer break, or with the files moved away, a new set begins.
TEST (SetListFiles, ASetGoesOnAcrossARestartWithinHalfAnHour)
{
    const auto folder = freshFolder ("restart");
    juce::File csv;
    {
        setlist::SetListFiles files (folder);
        ASSERT_TRUE (files.append (entry (0)));
        ASSERT_TRUE (files.append (entry (1)));
        csv = files.csvFile();
    }
    const auto now = juce::Time::currentTimeMillis();
    {
        setlist::SetListFiles later (folder);
        EXPECT_FALSE (later.continueRecentSet (now + setlist::SetListFiles::continueWithinMillis + 60000));
    }

    setlist::SetListFiles again (folder);
    ASSERT_TRUE (again.continueRecentSet (now + 29 * 60 * 1000));
    EXPECT_EQ (again.rows().size(), 2u);
    EXPECT_EQ (again.rows()[1].title, entry (1).title);
    ASSERT_TRUE (again.append (entry (2))) << again.lastError();
    EXPECT_EQ (again.csvFile(), csv);
    EXPECT_EQ (parseCsv (csv.loadFileAsString()).size(), 4u);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.csv").size(), 1);

    // Moved away: the next run starts anew.
    ASSERT_TRUE (csv.moveFileTo (freshFolder ("elsewhere.csv")));
    setlist::SetListFiles fresh (folder);
    EXPECT_FALSE (fresh.continueRecentSet (now));
}

// The writer thread on a full disk: the page's rows are there at once, the failure is told in
// the booth's words, and once the disk takes rows again they are written without another row
// coming to push them.
TEST (SetListWriter, RowsWaitInMemoryWhileTheDiskIsFullAndAreWrittenOnceItIsNot)
{
    const auto folder = freshFolder ("writerfull");
    std::vector<juce::String> troublesWhileFull;
    setlist::SetListWriter writer;
    writer.setFolder (folder);
    writer.add (entry (0));
    for (int i = 0; i < 1000 && parseCsv (writer.currentCsvFile().loadFileAsString()).size() < 2; ++i)
        juce::Thread::sleep (10);
    const auto csv = writer.currentCsvFile();
    const auto before = csv.loadFileAsString();
    {
        zvtest::ScopedFullDisk full ((std::int64_t) before.getNumBytesAsUTF8() + 40);
        writer.add (entry (2));
        writer.add (entry (1));
        // The writer may fail on the first row before it takes the second: both are awaited.
        for (int i = 0; i < 1000 && (writer.lastError().isEmpty() || writer.rows()->size() < 3); ++i)
            juce::Thread::sleep (10);
        EXPECT_TRUE (writer.lastError().startsWith ("Cannot write the set list: ")) << writer.lastError();
        EXPECT_EQ (writer.rows()->size(), 3u);
        EXPECT_EQ ((*writer.rows())[1].title, entry (1).title);
        EXPECT_EQ (csv.loadFileAsString(), before);
        troublesWhileFull = troubles::current();
    }
    for (int i = 0; i < 1000 && ! writer.lastError().isEmpty(); ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (writer.lastError().isEmpty()) << writer.lastError();

    // The header named the trouble while it lasted, and no longer does.
    EXPECT_NE (std::find (troublesWhileFull.begin(), troublesWhileFull.end(), "Set list not written"),
               troublesWhileFull.end());
    const auto now = troubles::current();
    EXPECT_EQ (std::find (now.begin(), now.end(), "Set list not written"), now.end());

    const auto rows = parseCsv (csv.loadFileAsString());
    ASSERT_EQ (rows.size(), 4u);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ (rows[(size_t) n + 1][3], entry (n).title) << n;

    // Switched off, nothing is kept or shown; on again, a new set with files of its own.
    writer.endSet();
    for (int i = 0; i < 1000 && ! writer.rows()->empty(); ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (writer.rows()->empty());
    writer.startSet (false);
    writer.add (entry (5));
    for (int i = 0; i < 1000 && ! writer.currentCsvFile().existsAsFile(); ++i)
        juce::Thread::sleep (10);
    EXPECT_EQ (writer.rows()->size(), 1u);
    EXPECT_NE (writer.currentCsvFile(), csv);
    EXPECT_EQ (parseCsv (csv.loadFileAsString()).size(), 4u);
}
