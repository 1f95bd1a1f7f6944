// The compositor in a real window on the virtual display, its published frames read back by an
// independent GStreamer consumer (gst-launch-1.0 shmsrc ... ! filesink).

#include "CacheFileWriter.h"
#include "ScreenProbe.h"
#include "TestEnvironment.h"

#include "waveform/GStreamerTextureShare.h"
#include "waveform/WaveformCompositor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

using zvtest::CacheFileBytes;

namespace
{
constexpr int width = WaveformCompositor::frameWidth, height = WaveformCompositor::frameHeight;

CacheFileBytes singleColourWaveform (juce::uint8 r, juce::uint8 g, juce::uint8 b)
{
    return zvtest::colouredStrokes (1001, 100, -100,
                                    [=] (int) { return std::array<uint8_t, 3> { r, g, b }; });
}

WaveformIds idsOf (int n)
{
    return { zvtest::testWaveformId (n), zvtest::testWaveformId (n) };
}

/** One published frame, top row first, RGBA. */
struct Frame
{
    juce::MemoryBlock pixels;

    bool isValid() const { return pixels.getSize() == (size_t) width * height * 4; }

    const juce::uint8* at (int x, int row) const
    {
        return static_cast<const juce::uint8*> (pixels.getData())
               + ((size_t) row * width + (size_t) x) * 4;
    }

    /** Counts pixels in rows [fromRow, toRow) with alpha > 0, and those among them whose
        colour is mostly `channel` (0 red, 1 green, 2 blue). */
    std::pair<int, int> count (int fromRow, int toRow, int channel) const
    {
        int visible = 0, ofColour = 0;
        for (int row = fromRow; row < toRow; ++row)
            for (int x = 0; x < width; ++x)
            {
                const auto* p = at (x, row);
                if (p[3] == 0)
                    continue;
                ++visible;
                if (p[channel] > 128 && p[(channel + 1) % 3] < 100 && p[(channel + 2) % 3] < 100)
                    ++ofColour;
            }
        return { visible, ofColour };
    }
};

class CompositorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zvtest::clearTemporaryHome();
        // A server name of this test process's own, so parallel runs never share a socket.
        const auto name = "Zorvane Viewer Lite Test " + juce::String ((int) ::getpid()) + " "
                          + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30));
        compositor = std::make_unique<WaveformCompositor> (name);
        socket = GStreamerTextureShare::socketPathFor (name);
        host =
            std::make_unique<zvtest::DesktopHost> (*compositor, juce::Rectangle<int> (0, 0, 2, 2));
    }

    void TearDown() override
    {
        host.reset();
        compositor.reset();
        EXPECT_FALSE (socket.exists()) << "the publisher removes its socket when it stops";
    }

    // What the update tick does for every deck.
    void tick (const std::array<WaveformIds, 4>& ids, double position = 0.5)
    {
        for (int i = 0; i < 4; ++i)
            compositor->updateDeck (i, ids[(size_t) i], position);
    }

    // Ticks every 14 ms until each deck whose file exists holds its geometry (built off the
    // message thread).
    void tickUntilLoaded (const std::array<WaveformIds, 4>& ids)
    {
        ASSERT_TRUE (zvtest::pumpUntil (
            [&]
            {
                tick (ids);
                for (int i = 0; i < 4; ++i)
                    if (getWaveformCacheFile (ids[(size_t) i].primary).existsAsFile()
                        && compositor->getSlot (i).waveformId != ids[(size_t) i].primary)
                        return false;
                return true;
            },
            10000));
    }

    void settle()
    {
        // Passes, not drawn frames: with nobody reading, nothing is drawn. With publishing off
        // there are none: a few timer ticks let the switch take effect.
        if (! compositor->publishEnabled.load())
        {
            zvtest::pumpFor (300);
            return;
        }
        ASSERT_TRUE (zvtest::waitForFrames ([this] { return compositor->getRenderPasses(); }, 4));
    }

    /** Reads one frame with an independent consumer; an empty frame when none arrives within
        `timeoutMs`. The message loop keeps running meanwhile. */
    Frame readFrame (int timeoutMs = 20000, int buffers = 3)
    {
        const auto out = zvtest::temporaryHome()
                             .getNonexistentChildFile ("zv-frame", ".rgba", false);
        juce::ChildProcess consumer;
        // By default take a few buffers and keep the last, so the picture has surely caught up
        // with the latest tick.
        const juce::StringArray command { "gst-launch-1.0",
                                          "-q",
                                          "shmsrc",
                                          "socket-path=" + socket.getFullPathName(),
                                          "num-buffers=" + juce::String (buffers),
                                          "!",
                                          GStreamerTextureShare::capsFor (width, height),
                                          "!",
                                          "multifilesink",
                                          "location=" + out.getFullPathName() + ".%d" };
        Frame frame;
        if (! consumer.start (command, 0))
            return frame;

        zvtest::pumpUntil ([&] { return ! consumer.isRunning(); }, timeoutMs);
        if (consumer.isRunning())
            consumer.kill();

        for (int i = buffers - 1; i >= 0; --i)
        {
            const juce::File part (out.getFullPathName() + "." + juce::String (i));
            if (part.existsAsFile() && frame.pixels.isEmpty())
                part.loadFileAsData (frame.pixels);
            part.deleteFile();
        }
        return frame;
    }

    std::unique_ptr<WaveformCompositor> compositor;
    std::unique_ptr<zvtest::DesktopHost> host;
    juce::File socket;
};

// Image rows (top row first) of each deck's 240-pixel band and of the 24-pixel gaps.
constexpr int bandTop (int deckIndex)
{
    return 24 + deckIndex * (240 + 24);
}
} // namespace

TEST (CompositorLayout, StripsFromDeckOneAtTheTopToDeckFourAtTheBottom)
{
    EXPECT_EQ (WaveformCompositor::stripOf (0), juce::Rectangle<int> (0, 816, 1920, 240));
    EXPECT_EQ (WaveformCompositor::stripOf (1), juce::Rectangle<int> (0, 552, 1920, 240));
    EXPECT_EQ (WaveformCompositor::stripOf (2), juce::Rectangle<int> (0, 288, 1920, 240));
    EXPECT_EQ (WaveformCompositor::stripOf (3), juce::Rectangle<int> (0, 24, 1920, 240));
}

TEST (CompositorLayout, SocketPathComesFromTheServerName)
{
    EXPECT_EQ (GStreamerTextureShare::socketPathFor ("Zorvane Viewer Lite").getFileName(),
               "zorvane-viewer-lite.shm");
    EXPECT_EQ (GStreamerTextureShare::socketPathFor ("../../etc/x y").getFileName(), "etc-x-y.shm");
}

TEST_F (CompositorTest, PublishedFramesShowDeckOneOnTopAndDeckFourAtTheBottom)
{
    const std::array<WaveformIds, 4> nothing { idsOf (1), idsOf (2), idsOf (3), idsOf (4) };
    tick (nothing);
    settle();

    // Nothing cached: a fully transparent 1920 x 1080 frame.
    auto frame = readFrame();
    ASSERT_TRUE (frame.isValid()) << "no frame of 1920 x 1080 RGBA arrived at "
                                  << socket.getFullPathName();
    EXPECT_EQ (frame.count (0, height, 0).first, 0);

    // Deck 1 red, deck 4 blue.
    singleColourWaveform (255, 0, 0).writeAs (nothing[0].primary);
    singleColourWaveform (0, 0, 255).writeAs (nothing[3].primary);
    tickUntilLoaded (nothing);
    settle();
    frame = readFrame();
    ASSERT_TRUE (frame.isValid());

    const auto deck1 = frame.count (bandTop (0), bandTop (0) + 240, 0);
    const auto deck4 = frame.count (bandTop (3), bandTop (3) + 240, 2);
    EXPECT_GT (deck1.first, 1000);
    EXPECT_GT (deck1.second, deck1.first * 9 / 10) << "deck 1's band holds its red waveform";
    EXPECT_GT (deck4.first, 1000);
    EXPECT_GT (deck4.second, deck4.first * 9 / 10) << "deck 4's band holds its blue waveform";
    EXPECT_EQ (frame.count (bandTop (1), bandTop (1) + 240, 0).first, 0);
    EXPECT_EQ (frame.count (bandTop (2), bandTop (2) + 240, 0).first, 0);
    for (int gap : { 0, 264, 528, 792, 1056 })
        EXPECT_EQ (frame.count (gap, gap + 24, 0).first, 0) << "gap at row " << gap;

    // Deck 1 changes to a track that is not cached yet: its previous waveform stays.
    auto changed = nothing;
    changed[0] = idsOf (9);
    for (int i = 0; i < 5; ++i)
        tick (changed);
    settle();
    frame = readFrame();
    ASSERT_TRUE (frame.isValid());
    EXPECT_EQ (frame.count (bandTop (0), bandTop (0) + 240, 0).second, deck1.second);
}

TEST_F (CompositorTest, AReaderThatConnectsAgainGetsTheCurrentPictureFirst)
{
    singleColourWaveform (255, 0, 0).writeAs (idsOf (1).primary);
    singleColourWaveform (0, 0, 255).writeAs (idsOf (5).primary);
    std::array<WaveformIds, 4> decks { idsOf (1), idsOf (2), idsOf (3), idsOf (4) };
    tickUntilLoaded (decks);
    settle();

    auto frame = readFrame();
    ASSERT_TRUE (frame.isValid());
    ASSERT_GT (frame.count (bandTop (0), bandTop (0) + 240, 0).second, 1000) << "deck 1 red";

    // The reader has gone; deck 1 changes while nobody reads.
    decks[0] = idsOf (5);
    tickUntilLoaded (decks);
    settle();
    settle();

    // The very first buffer a new reader gets shows the change.
    frame = readFrame (20000, 1);
    ASSERT_TRUE (frame.isValid());
    EXPECT_EQ (frame.count (bandTop (0), bandTop (0) + 240, 0).second, 0) << "no red left";
    EXPECT_GT (frame.count (bandTop (0), bandTop (0) + 240, 2).second, 1000) << "deck 1 blue";
}

TEST_F (CompositorTest, PublishingStopsWhenSwitchedOffAndStartsAgain)
{
    ASSERT_TRUE (readFrame().isValid());

    compositor->publishEnabled.store (false);
    settle();
    const auto published = compositor->getPublishedFrames();
    EXPECT_FALSE (socket.exists());
    EXPECT_FALSE (readFrame (3000).isValid()) << "no frame arrives while publishing is off";
    settle();
    EXPECT_EQ (compositor->getPublishedFrames(), published);

    compositor->publishEnabled.store (true);
    settle();
    EXPECT_TRUE (readFrame().isValid());
}

TEST_F (CompositorTest, AnUnchangedPictureIsNotDrawnAgainYetKeepsFlowingToReaders)
{
    const std::array<WaveformIds, 4> decks { idsOf (1), idsOf (2), idsOf (3), idsOf (4) };
    singleColourWaveform (255, 0, 0).writeAs (decks[0].primary);
    tickUntilLoaded (decks);

    // A first reader stays connected throughout, so the picture it was sent stays current.
    ASSERT_TRUE (zvtest::pumpUntil ([this] { return socket.exists(); }, 10000));
    juce::ChildProcess reader;
    ASSERT_TRUE (reader.start (juce::StringArray { "gst-launch-1.0", "-q", "shmsrc",
                                                   "socket-path=" + socket.getFullPathName(), "!",
                                                   GStreamerTextureShare::capsFor (width, height),
                                                   "!", "fakesink", "sync=false" },
                               0));
    ASSERT_TRUE (zvtest::waitForFrames ([this] { return compositor->getPublishedFrames(); }, 1));
    ASSERT_TRUE (zvtest::waitForQuiet ([this] { return compositor->getRenderedFrames(); }, 500));

    // A second reader takes five frames of the still picture: the publisher sends its last
    // frame again, nothing is drawn.
    const auto drawn = compositor->getRenderedFrames();
    const auto passes = compositor->getRenderPasses();
    const auto frame = readFrame (20000, 5);
    ASSERT_TRUE (frame.isValid()) << "five frames of a still picture";
    EXPECT_GT (frame.count (bandTop (0), bandTop (0) + 240, 0).second, 1000) << "deck 1 red";
    EXPECT_EQ (compositor->getRenderedFrames(), drawn) << "nothing changed, nothing drawn";
    EXPECT_GT (compositor->getRenderPasses(), passes) << "the context still ran";

    // A deck that moves is drawn again.
    tick (decks, 0.25);
    EXPECT_TRUE (
        zvtest::waitForFrames ([this] { return compositor->getRenderedFrames(); }, 1, 5000));

    reader.kill();
}

TEST_F (CompositorTest, DecksPlayingWithoutAWaveformPublishNoNewFrame)
{
    // Four decks play, none of them with a cached waveform: the frame stays transparent.
    const std::array<WaveformIds, 4> decks { idsOf (21), idsOf (22), idsOf (23), idsOf (24) };
    tick (decks, 0.1);

    ASSERT_TRUE (zvtest::pumpUntil ([this] { return socket.exists(); }, 10000));
    juce::ChildProcess reader;
    ASSERT_TRUE (reader.start (juce::StringArray { "gst-launch-1.0", "-q", "shmsrc",
                                                   "socket-path=" + socket.getFullPathName(), "!",
                                                   GStreamerTextureShare::capsFor (width, height),
                                                   "!", "fakesink", "sync=false" },
                               0));
    ASSERT_TRUE (zvtest::waitForFrames ([this] { return compositor->getPublishedFrames(); }, 1));
    ASSERT_TRUE (zvtest::waitForQuiet ([this] { return compositor->getPublishedFrames(); }, 500));

    // A second of play: their positions move at every tick, yet no pixel changes.
    const auto published = compositor->getPublishedFrames();
    const auto passes = compositor->getRenderPasses();
    for (int i = 0; i < 70; ++i)
    {
        tick (decks, 0.1 + 0.001 * i);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (14);
    }
    EXPECT_EQ (compositor->getPublishedFrames(), published) << "no pixel changed, nothing sent";
    EXPECT_GT (compositor->getRenderPasses(), passes) << "the context still ran";

    reader.kill();
}

// At position 0.5 a deck's scroll is zero whatever the zoom, so nothing but the zoom itself tells
// the compositor that the picture changed. The real publisher is used: it sends its last frame
// again by itself and gets a new one only when the compositor sees a change.
TEST_F (CompositorTest, AZoomChangeAloneIsPublishedWhileEveryDeckStandsStill)
{
    const std::array<WaveformIds, 4> decks { idsOf (31), idsOf (32), idsOf (33), idsOf (34) };
    for (int i = 0; i < 4; ++i)
        singleColourWaveform (255, 0, 0).writeAs (decks[(size_t) i].primary);
    tickUntilLoaded (decks);
    tick (decks, 0.5);

    ASSERT_TRUE (zvtest::pumpUntil ([this] { return socket.exists(); }, 10000));
    juce::ChildProcess reader;
    ASSERT_TRUE (reader.start (juce::StringArray { "gst-launch-1.0", "-q", "shmsrc",
                                                   "socket-path=" + socket.getFullPathName(), "!",
                                                   GStreamerTextureShare::capsFor (width, height),
                                                   "!", "fakesink", "sync=false" },
                               0));
    ASSERT_TRUE (zvtest::waitForFrames ([this] { return compositor->getPublishedFrames(); }, 1));
    ASSERT_TRUE (zvtest::waitForQuiet ([this] { return compositor->getPublishedFrames(); }, 500));
    const auto before = readFrame();
    ASSERT_TRUE (before.isValid());

    const auto published = compositor->getPublishedFrames();
    compositor->zoom.store (4.0f);
    EXPECT_TRUE (zvtest::waitForFrames ([this] { return compositor->getPublishedFrames(); }, 1,
                                        5000))
        << "the zoom changed the picture, yet no new frame went out";
    const auto after = readFrame();
    ASSERT_TRUE (after.isValid());
    EXPECT_NE (after.count (bandTop (0), bandTop (0) + 240, 0).first,
               before.count (bandTop (0), bandTop (0) + 240, 0).first)
        << "readers still get the picture of the old zoom";
    EXPECT_GT (compositor->getPublishedFrames(), published);

    reader.kill();
}

// JUCE renders every GL context of the program on one shared thread: a view that takes long to
// draw holds up every other context. The published frame must keep flowing meanwhile.
TEST_F (CompositorTest, FramesKeepFlowingWhileTheGLRenderThreadIsHeldUp)
{
    const std::array<WaveformIds, 4> decks { idsOf (41), idsOf (42), idsOf (43), idsOf (44) };
    singleColourWaveform (255, 0, 0).writeAs (decks[0].primary);
    tickUntilLoaded (decks);

    ASSERT_TRUE (zvtest::pumpUntil ([this] { return socket.exists(); }, 10000));
    juce::ChildProcess reader;
    ASSERT_TRUE (reader.start (juce::StringArray { "gst-launch-1.0", "-q", "shmsrc",
                                                   "socket-path=" + socket.getFullPathName(), "!",
                                                   GStreamerTextureShare::capsFor (width, height),
                                                   "!", "fakesink", "sync=false" },
                               0));
    ASSERT_TRUE (zvtest::waitForFrames ([this] { return compositor->getPublishedFrames(); }, 1));

    // The render thread is held for two seconds, as by a view whose frame takes that long.
    std::atomic<bool> holding { false }, released { false };
    compositor->openGLContext.executeOnGLThread (
        [&] (juce::OpenGLContext&)
        {
            holding.store (true);
            std::this_thread::sleep_for (std::chrono::seconds (2));
            released.store (true);
        },
        false);
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return holding.load(); }, 10000));

    // Deck 1 plays meanwhile: every frame differs.
    const auto published = compositor->getPublishedFrames();
    for (int i = 0; i < 60 && ! released.load(); ++i)
    {
        tick (decks, 0.3 + 0.002 * i);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (14);
    }
    const auto during = compositor->getPublishedFrames() - published;
    const bool stillHeld = ! released.load();
    zvtest::pumpUntil ([&] { return released.load(); }, 10000);
    ASSERT_TRUE (stillHeld) << "the render thread was not held throughout (machine too slow?)";
    EXPECT_GE (during, 10u) << "the published frame waited for the GL render thread";

    reader.kill();
}
