// Entries at the settings file's place that only POSIX makes with its own calls (a FIFO, symbolic
// links).
#include "main/SettingsFile.h"

#include "SettingsFileFixture.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using SettingsFileTest = zvtest::SettingsFileFixture;
} // namespace

// Something that is not a regular file at the settings file's place is not read: opening a FIFO
// there would wait for a writer before any window shows. The defaults are used, and a save puts
// a settings file in its place.
TEST_F (SettingsFileTest, AFifoInPlaceOfTheFileIsNotWaitedFor)
{
    ASSERT_TRUE (getSettingsFolder().createDirectory());
    const auto path = getSettingsFile().getFullPathName();
    ASSERT_EQ (::mkfifo (path.toRawUTF8(), 0600), 0);

    auto loading = std::async (std::launch::async, [this] { return load(); });
    const bool returned = loading.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
    // Lets a reader that waits go on (it sees an empty file), so that the test ends either way.
    for (int i = 0; i < 100 && loading.wait_for (std::chrono::milliseconds (10)) != std::future_status::ready; ++i)
        if (const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close (fd);
    EXPECT_TRUE (returned) << "loading the settings waited for a writer of the FIFO";
    expectDefaults (loading.get());

    Settings s;
    s.port = 4777;
    EXPECT_TRUE (saveSettings (s, nullptr));
    EXPECT_EQ (load().port, 4777);
}

// A settings file that is a symbolic link (a dotfiles setup) stays a link: the save writes its
// target, also through a chain of links and a relative one, and nothing is left beside either.
TEST_F (SettingsFileTest, ASaveWritesThroughASymbolicLink)
{
    ASSERT_TRUE (getSettingsFolder().createDirectory());
    const auto dotfiles = getSettingsFolder().getSiblingFile ("dotfiles");
    ASSERT_TRUE (dotfiles.createDirectory());
    const auto target = dotfiles.getChildFile ("zorvane.json");
    ASSERT_TRUE (target.replaceWithText ("{ \"port\": 3777 }"));
    const auto middle = dotfiles.getChildFile ("current.json");
    ASSERT_EQ (::symlink ("zorvane.json", middle.getFullPathName().toRawUTF8()), 0); // relative
    const auto link = getSettingsFile();
    ASSERT_EQ (::symlink (middle.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ (load().port, 3777);
    Settings s;
    s.port = 4888;
    ASSERT_TRUE (saveSettings (s, nullptr));

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (middle.isSymbolicLink());
    EXPECT_FALSE (target.isSymbolicLink());
    EXPECT_TRUE (target.loadFileAsString().contains ("\"port\": 4888")) << target.loadFileAsString();
    EXPECT_EQ (load().port, 4888);
    EXPECT_EQ (getSettingsFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);
    EXPECT_EQ (dotfiles.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 2);

    // A link whose target is missing gets its target written.
    ASSERT_TRUE (target.deleteFile());
    ASSERT_TRUE (saveSettings (s, nullptr));
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (load().port, 4888);
}
