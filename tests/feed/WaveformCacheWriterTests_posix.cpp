// Cache entries that are not regular files, made with POSIX's own calls (a FIFO, a symbolic link).
#include "feed/WaveformCacheWriter.h"
#include "waveform/WaveformCacheFile.h"

#include "../waveform/CacheFileWriter.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
const std::string id = "00112233445566778899aabbccddeeff";

juce::Array<juce::File> everythingUnder (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
}
} // namespace

// Only regular files are ours: a folder, a FIFO (which would block whoever opens it to look
// inside) or a link (even to a file that does not load) under the name is never replaced, and the
// caller learns why the payload could not be stored.
TEST (WaveformCacheWriter, AnEntryThatIsNotARegularFileIsNeverReplaced)
{
    const auto readable = zvtest::readableWaveform().bytes;
    const auto target = [] { return getWaveformCacheFile (id).getFullPathName(); };
    struct Case
    {
        const char* what;
        std::function<bool()> make;
        mode_t type;
        const char* reason;
    };
    const Case cases[] = {
        { "folder", [&] { return getWaveformCacheFile (id).createDirectory().wasOk(); }, S_IFDIR,
          "is a folder" },
        { "FIFO", [&] { return ::mkfifo (target().toRawUTF8(), 0600) == 0; }, S_IFIFO,
          "is not a regular file" },
        { "link to junk",
          [&]
          {
              const auto junk = zvtest::temporaryHome().getChildFile ("junk");
              return junk.replaceWithText ("junk")
                     && ::symlink (junk.getFullPathName().toRawUTF8(), target().toRawUTF8()) == 0;
          },
          S_IFLNK, "is not a regular file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        zvtest::clearTemporaryHome();
        ASSERT_TRUE (getWaveformCacheFolder().createDirectory());
        ASSERT_TRUE (c.make());

        std::string why;
        EXPECT_EQ (writeWaveformCacheFile (id, readable.data(), readable.size(), &why),
                   CacheWriteResult::blocked);
        EXPECT_NE (why.find (c.reason), std::string::npos) << why;

        struct stat entry = {};
        ASSERT_EQ (::lstat (target().toRawUTF8(), &entry), 0);
        EXPECT_EQ (entry.st_mode & S_IFMT, c.type);
        EXPECT_EQ (everythingUnder (getWaveformCacheFolder()).size(), 1); // no temporaries
    }
}
