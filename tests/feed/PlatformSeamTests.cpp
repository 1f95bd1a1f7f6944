// The model layer's platform files, run against whichever platform's files were built: names
// in any script, renames that replace or refuse to, durable writes of set lists, cache entries
// that are not files, the feed socket's port rule and the system's words for socket errors, and
// where a short receive buffer is said.
// Nothing here includes a platform header, so the same cases run on Linux and under Wine.
#include "feed/ListenPlan.h"
#include "feed/ReceiveBuffer.h"
#include "feed/UdpPlatform.h"
#include "main/NoReplaceRename.h"
#include "main/SafeFileWrite.h"
#include "setlist/DurableFile.h"
#include "waveform/CacheFileOpen.h"

#include "LogCapture.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** A user's folder and a chosen folder in several scripts: every platform file must hand such
    names to the system whole (UTF-8 on Linux, UTF-16 on Windows). */
std::vector<juce::File> foldersInManyScripts()
{
    const auto home = zvtest::temporaryHome();
    return {
        home.getChildFile ("plain"),
        home.getChildFile (utf8 (u8"ユーザー")).getChildFile (utf8 (u8"セットリスト 2025")),
        home.getChildFile (utf8 (u8"사용자")).getChildFile (utf8 (u8"세트 목록")),
        home.getChildFile (utf8 (u8"Χρήστης")).getChildFile (utf8 (u8"Λίστα")),
    };
}

std::string contentOf (const juce::File& file)
{
    return file.loadFileAsString().toStdString();
}
} // namespace

TEST (FilePlatform, RenamesReplaceOrRefuseUnderNamesInAnyScript)
{
    zvtest::clearTemporaryHome();
    for (const auto& folder : foldersInManyScripts())
    {
        SCOPED_TRACE (folder.getFullPathName());
        ASSERT_TRUE (folder.createDirectory());
        const auto from = folder.getChildFile (utf8 (u8".新しい")), to = folder.getChildFile (utf8 (u8"キャッシュ"));
        ASSERT_TRUE (from.replaceWithText ("new bytes"));
        ASSERT_TRUE (to.replaceWithText ("what was there"));

        EXPECT_EQ (renameWithoutReplacing (from, to), RenameResult::targetExists);
        EXPECT_EQ (contentOf (to), "what was there");
        EXPECT_EQ (contentOf (from), "new bytes");

        EXPECT_TRUE (renameReplacing (from, to));
        EXPECT_EQ (contentOf (to), "new bytes");
        EXPECT_FALSE (from.exists());

        ASSERT_TRUE (from.replaceWithText ("newer bytes"));
        ASSERT_TRUE (to.deleteFile());
        EXPECT_EQ (renameWithoutReplacing (from, to), RenameResult::renamed);
        EXPECT_EQ (contentOf (to), "newer bytes");
        EXPECT_FALSE (from.exists());

        EXPECT_FALSE (renameReplacing (folder.getChildFile ("missing"), to));
        EXPECT_EQ (renameWithoutReplacing (folder.getChildFile ("missing"), folder.getChildFile ("x")),
                   RenameResult::failed);
        EXPECT_EQ (contentOf (to), "newer bytes");
    }
}

TEST (FilePlatform, SafeWritesReplaceOrKeepUnderNamesInAnyScript)
{
    zvtest::clearTemporaryHome();
    for (const auto& folder : foldersInManyScripts())
    {
        SCOPED_TRACE (folder.getFullPathName());
        ASSERT_TRUE (folder.createDirectory());
        const auto target = folder.getChildFile (utf8 (u8"設定.json"));
        const std::string first = "first", second = "second version";

        EXPECT_EQ (writeFileSafely (target, first.data(), first.size(), ExistingTarget::keep),
                   SafeWriteResult::written);
        EXPECT_EQ (writeFileSafely (target, second.data(), second.size(), ExistingTarget::keep),
                   SafeWriteResult::alreadyExists);
        EXPECT_EQ (contentOf (target), "first");
        EXPECT_EQ (writeFileSafely (target, second.data(), second.size(), ExistingTarget::replace),
                   SafeWriteResult::written);
        EXPECT_EQ (contentOf (target), "second version");
        // Only the target is left: no temporary (hidden or not) beside it.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);
    }
}

TEST (FilePlatform, DurableWritesMakeNewOrReplaceUnderNamesInAnyScript)
{
    using setlist::DurableWrite;
    zvtest::clearTemporaryHome();
    for (const auto& folder : foldersInManyScripts())
    {
        SCOPED_TRACE (folder.getFullPathName());
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile (utf8 (u8"2025-12-14 01-30-00 セット.csv"));
        juce::String reason;

        EXPECT_EQ (setlist::writeDurably (file, "one\r\n", true, reason), DurableWrite::written);
        EXPECT_EQ (setlist::writeDurably (file, "other\r\n", true, reason),
                   DurableWrite::targetExists);
        EXPECT_EQ (contentOf (file), "one\r\n");
        EXPECT_EQ (setlist::writeDurably (file, "one\r\ntwo\r\n", false, reason),
                   DurableWrite::written);
        EXPECT_EQ (contentOf (file), "one\r\ntwo\r\n");
        // No temporary is left beside it.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);

        reason.clear();
        EXPECT_EQ (setlist::writeDurably (folder.getChildFile ("no folder").getChildFile ("f.csv"),
                                          "x", false, reason),
                   DurableWrite::failed);
        EXPECT_TRUE (reason.isNotEmpty());
    }
}

TEST (FilePlatform, OnlyARegularFileUnderACacheNameIsOpened)
{
    zvtest::clearTemporaryHome();
    for (const auto& folder : foldersInManyScripts())
    {
        SCOPED_TRACE (folder.getFullPathName());
        ASSERT_TRUE (folder.createDirectory());

        const auto file = folder.getChildFile ("00112233445566778899aabbccddeeff");
        ASSERT_TRUE (file.replaceWithText ("0123456789"));
        EXPECT_FALSE (isForeignCacheEntry (file));
        auto stream = openCacheEntry (file);
        ASSERT_NE (stream, nullptr);
        EXPECT_EQ (stream->getTotalLength(), 10);
        EXPECT_TRUE (stream->setPosition (4));
        char bytes[16] = {};
        EXPECT_EQ (stream->read (bytes, sizeof (bytes)), 6);
        EXPECT_EQ (std::string (bytes), "456789");
        EXPECT_TRUE (stream->isExhausted());

        // A folder under a cache name is not ours: never opened, never replaced.
        const auto notAFile = folder.getChildFile ("ffeeddccbbaa99887766554433221100");
        ASSERT_TRUE (notAFile.createDirectory());
        EXPECT_TRUE (isForeignCacheEntry (notAFile));
        EXPECT_EQ (openCacheEntry (notAFile), nullptr);

        const auto missing = folder.getChildFile ("0000000000000000000000000000000f");
        EXPECT_FALSE (isForeignCacheEntry (missing));
        EXPECT_EQ (openCacheEntry (missing), nullptr);
    }
}

// A unicast feed port is ours alone, whichever socket came first: a second program gets the
// header text "in use by another program" and none of the feed. A multicast port is shared.
TEST (UdpPlatform, AnUnsharedPortIsRefusedToOthersAndASharedOneIsNot)
{
    // JUCE's sockets make their address reusable: the way another JUCE program holds a port.
    juce::DatagramSocket reusing (false);
    ASSERT_TRUE (reusing.bindToPort (0, "127.0.0.1"));
    const auto takenPort = reusing.getBoundPort();

    juce::DatagramSocket ours (false);
    feed::setPortShared (ours, false);
    feed::clearSocketError();
    EXPECT_FALSE (ours.bindToPort (takenPort, "127.0.0.1"));
    EXPECT_EQ (feed::bindErrorText (feed::lastSocketError()), "in use by another program");

    // Ours first: a reusing socket of another program cannot join it.
    juce::DatagramSocket first (false);
    feed::setPortShared (first, false);
    ASSERT_TRUE (first.bindToPort (0, "127.0.0.1"));
    juce::DatagramSocket later (false);
    EXPECT_FALSE (later.bindToPort (first.getBoundPort(), "127.0.0.1"));

    // Shared: two listeners of one group on one port.
    juce::DatagramSocket one (false), two (false);
    feed::setPortShared (one, true);
    feed::setPortShared (two, true);
    ASSERT_TRUE (one.bindToPort (0));
    EXPECT_TRUE (two.bindToPort (one.getBoundPort()));
}

TEST (UdpPlatform, OtherFailuresAreNamedInTheSystemsOwnWords)
{
    // Not an address of this machine (a documentation address).
    juce::DatagramSocket socket (false);
    feed::setPortShared (socket, false);
    feed::clearSocketError();
    EXPECT_FALSE (socket.bindToPort (40000, "192.0.2.1"));
    const auto error = feed::lastSocketError();
    EXPECT_NE (error, 0);
    const auto text = feed::bindErrorText (error);
    EXPECT_TRUE (text.isNotEmpty());
    EXPECT_NE (text, "in use by another program");
    // One clause that fits the header line: no line end, no full stop of its own.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_FALSE (text.endsWithChar ('.'));
    EXPECT_EQ (feed::socketErrorText (0), "");

    EXPECT_TRUE (feed::isIPv4Address ("192.168.1.20"));
    for (const auto* notOne : { "", "localhost", "::1", "192.168.1", "256.1.1.1", "1.2.3.4 " })
        EXPECT_FALSE (feed::isIPv4Address (notOne)) << notOne;
}

TEST (UdpPlatform, TheReceiveBufferGrowsBeyondTheDefault)
{
    juce::DatagramSocket socket (false);
    ASSERT_TRUE (socket.bindToPort (0, "127.0.0.1"));
    EXPECT_GT (feed::enlargeReceiveBuffer (socket.getRawSocketHandle(), feed::wantedReceiveBufferBytes),
               64 * 1024);
    EXPECT_EQ (feed::enlargeReceiveBuffer (-1, feed::wantedReceiveBufferBytes), 0);
}

// A windowed program has no standard error on Windows: the shortfall must reach the day log there
// as on Linux, once per process (no other case of this program opens the feed socket).
TEST (UdpPlatform, AShortReceiveBufferIsSaidOnceInTheLog)
{
    LogCapture log;
    feed::reportReceiveBuffer (feed::wantedReceiveBufferBytes, 64 * 1024);
    feed::reportReceiveBuffer (feed::wantedReceiveBufferBytes, 64 * 1024);
    const auto lines = log.lines();
    int said = 0;
    for (const auto& line : lines)
        said += line.contains (" feed: Feed receive buffer: asked for 4096 KiB, the system granted 64 KiB") ? 1 : 0;
    EXPECT_EQ (said, 1) << lines.joinIntoString ("\n");
}
