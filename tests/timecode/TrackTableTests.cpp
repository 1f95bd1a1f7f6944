// The designer's timecode-tracks.csv, as files in a temporary folder: what each track's start
// becomes, and which rows are named as problems.
#include "TestEnvironment.h"
#include "timecode/TrackTableFile.h"

#include <gtest/gtest.h>

namespace
{
using timecode::Timecode;
using timecode::TrackTableFile;

struct Lookup
{
    const char* title;
    const char* artist;
    std::optional<Timecode> start; // nullopt: not in the table (the default start applies)
};

struct FileCase
{
    const char* name;
    std::optional<std::string> bytes; // nullopt: no file
    std::vector<Lookup> lookups;
    int problems;
    const char* problemsText;
};

// "Café" composed (U+00E9) and decomposed (e + U+0301); "Ÿ" and its lower case.
const std::string cafeComposed = "Caf\xc3\xa9";
const std::string cafeDecomposed = "Cafe\xcc\x81";

const std::vector<FileCase>& fileCases()
{
    static const std::vector<FileCase> cases = {
        { "missing", std::nullopt, { { "One", "A", std::nullopt } }, 0, "" },
        { "empty", std::string(), { { "One", "A", std::nullopt } }, 0, "" },
        { "header only", std::string ("Title,Artist,Start\r\n"), { { "Title", "Artist", std::nullopt } }, 0, "" },
        { "plain, case ignored, first match wins",
          std::string ("Title,Artist,Start\nOne,A,02:00:00:00\ntwo,b,03:00:00:00\nONE,a,09:00:00:00\n"),
          { { "one", "a", Timecode { 2, 0, 0, 0 } }, { "Two", "B", Timecode { 3, 0, 0, 0 } },
            { "One", "Someone else", std::nullopt } },
          0, "" },
        { "no header row, CRLF, no final line end",
          std::string ("One,A,02:00:00:00\r\nTwo,B,02:10:00;02"),
          { { "One", "A", Timecode { 2, 0, 0, 0 } }, { "Two", "B", Timecode { 2, 10, 0, 2 } } }, 0, "" },
        { "malformed rows skipped and named",
          std::string ("Title,Artist,Start\nOne,A,1:00\nTwo,B\n,C,04:00:00:00\nThree,C,05:00:00:00\n"
                       "Four,D,05:00:00:00,extra\n"),
          { { "One", "A", std::nullopt }, { "Three", "C", Timecode { 5, 0, 0, 0 } },
            { "Four", "D", std::nullopt } },
          4, "row 2: start \"1:00\" is not HH:MM:SS:FF + 3 more" },
        { "quotes and commas in titles",
          std::string ("Title,Artist,Start\n\"Hello, World\",\"The \"\"Best\"\" Band\",06:00:00:00\n"
                       "\"Two\nLines\",E,07:00:00:00\nAfter,F,08:00:00:00\n"),
          { { "Hello, World", "The \"Best\" Band", Timecode { 6, 0, 0, 0 } },
            { "Two\nLines", "E", Timecode { 7, 0, 0, 0 } }, { "After", "F", Timecode { 8, 0, 0, 0 } } },
          0, "" },
        { "non-ASCII in both normal forms",
          "Title,Artist,Start\n" + cafeDecomposed + ",\xc3\x9f\xc3\xbc,10:00:00:00\n",
          { { cafeComposed.c_str(), "\xc3\x9f\xc3\x9c", Timecode { 10, 0, 0, 0 } },
            { "CAF\xc3\x89", "\xc3\x9f\xc3\xbc", Timecode { 10, 0, 0, 0 } } },
          0, "" },
        { "byte order mark and ; separators, as a spreadsheet writes",
          std::string ("\xef\xbb\xbfTitle;Artist;Start\r\nOne;A;11:00:00:00\r\n\"Semi;colon\";B;\"12:00:00;00\"\r\nEmpty cells;C;13:00:00:00;;\r\n"),
          { { "One", "A", Timecode { 11, 0, 0, 0 } }, { "Semi;colon", "B", Timecode { 12, 0, 0, 0 } },
            { "Empty cells", "C", Timecode { 13, 0, 0, 0 } } },
          0, "" },
        { "not text at all", std::string ("\x01\x02\xff\xfe\x00zz", 7), { { "One", "A", std::nullopt } }, 1, nullptr },
    };
    return cases;
}

TEST (TrackTable, WhatEachTracksStartBecomes)
{
    for (const auto& c : fileCases())
    {
        SCOPED_TRACE (c.name);
        const auto folder = zvtest::temporaryHome().getChildFile ("table-" + juce::String::toHexString (juce::Random().nextInt()));
        folder.createDirectory();
        const auto file = folder.getChildFile (TrackTableFile::fileName);
        if (c.bytes.has_value())
        {
            ASSERT_TRUE (file.replaceWithData (c.bytes->data(), c.bytes->size()));
        }

        TrackTableFile tableFile (file);
        EXPECT_TRUE (tableFile.refresh());
        const auto table = tableFile.table();
        for (const auto& l : c.lookups)
        {
            EXPECT_EQ (table->startFor (juce::String::fromUTF8 (l.title), juce::String::fromUTF8 (l.artist)),
                       l.start)
                << l.title << " / " << l.artist;
        }
        EXPECT_EQ ((int) table->getProblems().size(), c.problems);
        if (c.problemsText != nullptr)
        {
            EXPECT_EQ (table->problemsText(), c.problemsText);
        }
        folder.deleteRecursively();
    }
}

TEST (TrackTable, ReadAgainWhenTheFileChangesAppearsOrGoes)
{
    const auto file = zvtest::temporaryHome().getChildFile (TrackTableFile::fileName);
    file.deleteFile();
    TrackTableFile tableFile (file);
    EXPECT_TRUE (tableFile.refresh());
    EXPECT_FALSE (tableFile.refresh()) << "nothing changed";
    EXPECT_FALSE (tableFile.fileExists());

    ASSERT_TRUE (file.replaceWithText ("One,A,02:00:00:00\n"));
    EXPECT_TRUE (tableFile.refresh());
    EXPECT_EQ (tableFile.table()->startFor ("One", "A"), (Timecode { 2, 0, 0, 0 }));
    EXPECT_FALSE (tableFile.refresh());

    // Same size, later modification time: read again.
    ASSERT_TRUE (file.replaceWithText ("One,A,03:00:00:00\n"));
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    EXPECT_TRUE (tableFile.refresh());
    EXPECT_EQ (tableFile.table()->startFor ("One", "A"), (Timecode { 3, 0, 0, 0 }));

    const auto before = tableFile.table();
    ASSERT_TRUE (file.deleteFile());
    EXPECT_TRUE (tableFile.refresh());
    EXPECT_EQ (tableFile.table()->size(), 0);
    EXPECT_EQ (before->size(), 1) << "a table handed out stays as it was";
}
} // namespace
