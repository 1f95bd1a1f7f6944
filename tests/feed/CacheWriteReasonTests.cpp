// A cache write that fails says why in the system's own words, from the call that failed: the
// cache folder is a small file system of its own (this test runs in a mount namespace of its
// own, as root), first full, then read-only.

#include "feed/WaveformCacheWriter.h"
#include "waveform/WaveformCacheFile.h"
#include "../waveform/CacheFileWriter.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

namespace
{
std::string reasonFor (const std::vector<uint8_t>& bytes, int n)
{
    std::string why;
    const auto result = writeWaveformCacheFile (zvtest::testWaveformId (n).toStdString(), bytes.data(),
                                                bytes.size(), &why);
    EXPECT_EQ (result, CacheWriteResult::failed);
    return why;
}
} // namespace

TEST (CacheWriteReason, AFullAndAReadOnlyFolderAreNamedAsTheyAre)
{
    const auto folder = getWaveformCacheFolder();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (::mount ("zv-small-cache", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k"), 0)
        << "run through ctest: it gives this test a mount namespace of its own";

    // Far more than the folder holds.
    auto bytes = zvtest::readableWaveform().bytes;
    bytes.resize (512 * 1024, 7);
    const auto full = reasonFor (bytes, 1);
    EXPECT_NE (full.find ("No space left on device"), std::string::npos) << full;

    ASSERT_EQ (::mount (nullptr, folder.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const auto small = zvtest::readableWaveform().bytes;
    const auto readOnly = reasonFor (std::vector<uint8_t> (small.begin(), small.end()), 2);
    EXPECT_NE (readOnly.find ("Read-only file system"), std::string::npos) << readOnly;

    EXPECT_EQ (::umount (folder.getFullPathName().toRawUTF8()), 0);
}
