// Writing received waveforms into the cache folder.
#include "feed/WaveformCacheWriter.h"
#include "tests/support/FullDisk.h"
#include "waveform/WaveformCacheFile.h"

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
    EXPECT_EQ (writeWaveformCacheFile (folderId, "new", 3), CacheWriteResult::alreadyExists);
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
