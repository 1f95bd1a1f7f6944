// Writing received waveforms into the cache folder.
#include "feed/WaveformCacheWriter.h"
#include "main/NoReplaceRename.h"
#include "tests/support/FullDisk.h"
#include "waveform/WaveformCacheFile.h"

#include "../waveform/CacheFileWriter.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace
{
const std::string id = "00112233445566778899aabbccddeeff";

juce::Array<juce::File> everythingUnder (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
}
} // namespace

TEST (WaveformCacheWriter, WritesTheBytesUnderTheIdentifierAndLeavesNoTemporaryFile)
{
    zvtest::clearTemporaryHome();
    EXPECT_FALSE (getWaveformCacheFolder().exists());

    const std::string bytes = "waveform bytes\0with zero"s;
    ASSERT_EQ (writeWaveformCacheFile (id, bytes.data(), bytes.size()), CacheWriteResult::written);

    juce::MemoryBlock stored;
    ASSERT_TRUE (getWaveformCacheFile (id).loadFileAsData (stored));
    EXPECT_EQ (stored.toString().toStdString(), juce::String (bytes).toStdString());
    EXPECT_EQ (stored.getSize(), bytes.size());
    EXPECT_EQ (everythingUnder (getWaveformCacheFolder()).size(), 1);

    ASSERT_EQ (writeWaveformCacheFile ("ffeeddccbbaa99887766554433221100", "", 0),
               CacheWriteResult::written);
    EXPECT_EQ (getWaveformCacheFile ("ffeeddccbbaa99887766554433221100").getSize(), 0);
}

TEST (WaveformCacheWriter, AnExistingFileOrFolderIsLeftUntouched)
{
    zvtest::clearTemporaryHome();
    ASSERT_TRUE (getWaveformCacheFolder().createDirectory());
    ASSERT_TRUE (getWaveformCacheFile (id).replaceWithText ("original"));
    EXPECT_EQ (writeWaveformCacheFile (id, "new", 3), CacheWriteResult::alreadyExists);
    EXPECT_EQ (getWaveformCacheFile (id).loadFileAsString(), "original");

    const std::string folderId = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    ASSERT_TRUE (getWaveformCacheFile (folderId).createDirectory());
    std::string why;
    EXPECT_EQ (writeWaveformCacheFile (folderId, "new", 3, &why), CacheWriteResult::blocked);
    EXPECT_NE (why.find ("is a folder"), std::string::npos) << why;
    EXPECT_TRUE (getWaveformCacheFile (folderId).isDirectory());
    EXPECT_EQ (everythingUnder (getWaveformCacheFolder()).size(), 2);
}

TEST (WaveformCacheWriter, IdentifiersThatAreNotPlainCreateNothing)
{
    zvtest::clearTemporaryHome();
    for (const std::string bad :
         { "../x", "a/b", "..", "", "/tmp/zv-evil", "0123456789abcdefghijklmnopqrstuv",
           "0123456789abcdef0123456789abcde\n", "0123456789ABCDEF0123456789ABCDEF" })
        EXPECT_EQ (writeWaveformCacheFile (bad, "x", 1), CacheWriteResult::refusedIdentifier)
            << bad;

    EXPECT_EQ (everythingUnder (zvtest::temporaryHome()).size(), 0);
    EXPECT_FALSE (juce::File ("/tmp/zv-evil").exists());
}

// A short write (a full disk, which the stream does not report) leaves no cache file: a truncated
// file never takes the cache name, where it would be loaded without its colour table for good.
TEST (WaveformCacheWriter, AShortWriteLeavesNoCacheFile)
{
    zvtest::clearTemporaryHome();
    ASSERT_TRUE (getWaveformCacheFolder().createDirectory());
    const std::string bytes (10000,
                             'x'); // smaller than the stream buffer: only the final flush writes

    auto result = CacheWriteResult::written;
    {
        zvtest::ScopedFullDisk fullDisk (4096);
        ASSERT_TRUE (fullDisk.isActive());
        result = writeWaveformCacheFile (id, bytes.data(), bytes.size());
    }

    EXPECT_EQ (result, CacheWriteResult::failed);
    EXPECT_FALSE (getWaveformCacheFile (id).exists());
    EXPECT_EQ (everythingUnder (getWaveformCacheFolder()).size(), 0);
}

TEST (WaveformCacheWriter, OnlyOldTemporariesOfKilledWritesAreRemoved)
{
    zvtest::clearTemporaryHome();
    const auto folder = getWaveformCacheFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto old = folder.getChildFile ("." + id + "_temp1a2b3c");
    const auto young = folder.getChildFile (".ffeeddccbbaa99887766554433221100_temp4d5e6f");
    const auto cached = folder.getChildFile (id);
    for (auto f : { old, young, cached })
        ASSERT_TRUE (f.replaceWithText ("partial"));
    ASSERT_TRUE (
        old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    ASSERT_TRUE (cached.setLastModificationTime (juce::Time::getCurrentTime()
                                                 - juce::RelativeTime::hours (1)));

    removeStaleCacheTemporaries (10 * 60 * 1000);

    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (young.exists());
    EXPECT_TRUE (cached.exists());
}

// A cache file that does not load (an empty payload, junk) would blank its title for good: a
// complete, readable payload replaces it. A readable file is never replaced, and an unreadable
// payload never replaces anything.
TEST (WaveformCacheWriter, OnlyAFileThatDoesNotLoadIsReplacedAndOnlyByOneThatDoes)
{
    const auto readable = zvtest::readableWaveform().bytes;
    const auto otherReadable =
        zvtest::CacheFileBytes().header (1, 3).pair (1, 1).pair (2, 2).pair (3, 3).bytes;
    const std::vector<uint8_t> unreadable { 'j', 'u', 'n', 'k' };
    const std::vector<uint8_t> empty;

    struct Case
    {
        const char* what;
        std::vector<uint8_t> existing, payload;
        CacheWriteResult result;
    };
    const Case cases[] = {
        { "empty file, readable payload", empty, readable, CacheWriteResult::written },
        { "junk, readable payload", unreadable, readable, CacheWriteResult::written },
        { "one point, readable payload", zvtest::CacheFileBytes().header (1, 1).pair (1, 1).bytes,
          readable, CacheWriteResult::written },
        { "readable file, another readable payload", readable, otherReadable,
          CacheWriteResult::alreadyExists },
        { "junk, junk payload", unreadable, std::vector<uint8_t> { 'n', 'e', 'w' },
          CacheWriteResult::alreadyExists },
        { "empty file, empty payload", empty, empty, CacheWriteResult::alreadyExists },
    };

    for (const auto& c : cases)
    {
        zvtest::clearTemporaryHome();
        ASSERT_TRUE (getWaveformCacheFolder().createDirectory());
        // (replaceWithData deletes the file when given no bytes, so an empty one is created)
        const auto existing = getWaveformCacheFile (id);
        ASSERT_TRUE (c.existing.empty()
                         ? existing.create().wasOk()
                         : existing.replaceWithData (c.existing.data(), c.existing.size()));
        ASSERT_TRUE (existing.existsAsFile());

        EXPECT_EQ (writeWaveformCacheFile (id, c.payload.data(), c.payload.size()), c.result)
            << c.what;

        juce::MemoryBlock stored;
        getWaveformCacheFile (id).loadFileAsData (stored);
        const auto& expected = c.result == CacheWriteResult::written ? c.payload : c.existing;
        EXPECT_EQ (std::vector<uint8_t> ((const uint8_t*) stored.getData(),
                                         (const uint8_t*) stored.getData() + stored.getSize()),
                   expected)
            << c.what;
        EXPECT_EQ (everythingUnder (getWaveformCacheFolder()).size(), 1)
            << c.what; // no temporaries
    }
}

// The final rename of a write: a file that exists under the new name stays as it is (JUCE's
// moveFileTo would delete it first).
TEST (WaveformCacheWriter, TheFinalRenameNeverReplacesAFile)
{
    zvtest::clearTemporaryHome();
    const auto folder = zvtest::temporaryHome();
    const auto from = folder.getChildFile (".new"), to = folder.getChildFile ("cached");
    ASSERT_TRUE (from.replaceWithText ("new bytes"));
    ASSERT_TRUE (to.replaceWithText ("what was there"));

    EXPECT_EQ (renameWithoutReplacing (from, to), RenameResult::targetExists);
    EXPECT_EQ (to.loadFileAsString(), "what was there");
    EXPECT_EQ (from.loadFileAsString(), "new bytes");

    ASSERT_TRUE (to.deleteFile());
    EXPECT_EQ (renameWithoutReplacing (from, to), RenameResult::renamed);
    EXPECT_EQ (to.loadFileAsString(), "new bytes");
    EXPECT_FALSE (from.exists());

    EXPECT_EQ (renameWithoutReplacing (folder.getChildFile ("missing"), folder.getChildFile ("x")),
               RenameResult::failed);
}
