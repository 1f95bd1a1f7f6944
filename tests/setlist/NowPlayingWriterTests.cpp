// now-playing.txt on a real disk: the bytes a streaming program reads, replaced whole at each
// change, and a replacement that fails tried again until the file says the newest text.

#include "setlist/NowPlayingWriter.h"

#include "TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
bool waitFor (const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000; ++i)
    {
        if (condition())
            return true;
        juce::Thread::sleep (10);
    }
    return condition();
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return m;
}
} // namespace

TEST (NowPlayingWriter, TheFileHoldsTheLineAloneAndIsEmptiedWhenNothingPlays)
{
    auto folder = zvtest::temporaryHome().getChildFile ("now-playing");
    folder.deleteRecursively();
    const auto file = folder.getChildFile ("now-playing.txt");
    setlist::NowPlayingWriter writer;

    const auto line = juce::String::fromUTF8 ("\xce\x9c\xce\xad\xce\xbb\xce\xb9\xcf\x83\xcf\x83\xce\xb1 "
                                              "\xe2\x80\x93 Caf\xc3\xa9");
    writer.show (file, line);
    ASSERT_TRUE (waitFor ([&] { return file.existsAsFile() && file.getSize() > 0; }));
    const auto bytes = bytesOf (file);
    EXPECT_EQ (bytes.toString(), line);
    EXPECT_EQ (bytes.getSize(), line.getNumBytesAsUTF8()); // no byte order mark, no line end
    EXPECT_NE ((juce::uint8) bytes[0], 0xef);

    writer.show (file, "Next");
    ASSERT_TRUE (waitFor ([&] { return file.loadFileAsString() == "Next"; }));
    writer.show (file, {});
    ASSERT_TRUE (waitFor ([&] { return file.existsAsFile() && file.getSize() == 0; }));
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1); // no leftovers
}

TEST (NowPlayingWriter, AReplacementThatFailsIsTriedAgainUntilItSucceeds)
{
    auto folder = zvtest::temporaryHome().getChildFile ("now-playing-blocked");
    folder.deleteRecursively();
    const auto file = folder.getChildFile ("now-playing.txt");
    // Something that cannot be replaced stands at the name, as an open file on Windows does.
    ASSERT_TRUE (file.getChildFile ("inside").create());

    setlist::NowPlayingWriter writer;
    writer.show (file, "Held");
    ASSERT_TRUE (waitFor ([&] { return writer.lastError().isNotEmpty(); }));
    EXPECT_TRUE (writer.lastError().contains ("now-playing.txt")) << writer.lastError();

    ASSERT_TRUE (file.deleteRecursively());
    ASSERT_TRUE (waitFor ([&] { return file.existsAsFile() && file.loadFileAsString() == "Held"; }));
    EXPECT_TRUE (waitFor ([&] { return writer.lastError().isEmpty(); }));
}
