// The on-screen waveform view in a real window under the virtual display, probed with
// screenshots of the display.

#include "CacheFileWriter.h"
#include "ScreenProbe.h"
#include "TestEnvironment.h"

#include "feed/DeckMotion.h"
#include "feed/MonotonicClock.h"
#include "waveform/NoSignalOverlay.h"
#include "waveform/WaveformComponent.h"
#include "waveform/WaveformRenderer.h"

#include <gtest/gtest.h>

using zvtest::CacheFileBytes;

namespace
{
constexpr int viewX = 100, viewY = 100, viewW = 500, viewH = 100;
constexpr int points = 1001; // at zoom 1 the view shows 20 points, 25 px apart
constexpr int bluePoint = 498, redPoint = 502;

// Every point a full stroke (value 100 below and -100 above the centre line), lime green except
// one blue and one red point, two points either side of the middle of the track.
CacheFileBytes knownWaveform()
{
    return zvtest::colouredStrokes (points, 100, -100,
                                    [] (int k) -> std::array<uint8_t, 3>
                                    {
                                        return k == bluePoint  ? std::array<uint8_t, 3> { 0, 0, 255 }
                                               : k == redPoint ? std::array<uint8_t, 3> { 255, 0, 0 }
                                                               : std::array<uint8_t, 3> { 0, 255, 0 };
                                    });
}

struct Probe
{
    juce::Image screen;

    juce::Colour at (int x, int y) const { return screen.getPixelAt (viewX + x, viewY + y); }

    static bool isRed (juce::Colour c)
    {
        return c.getRed() > 128 && c.getGreen() < 100 && c.getBlue() < 100;
    }
    static bool isBlue (juce::Colour c)
    {
        return c.getBlue() > 128 && c.getRed() < 100 && c.getGreen() < 100;
    }
    static bool isGreen (juce::Colour c)
    {
        return c.getGreen() > 128 && c.getRed() < 100 && c.getBlue() < 100;
    }
    static bool isWhite (juce::Colour c)
    {
        return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200;
    }

    /** Mean x of the pixels in row `y` that match `test`; -1 when none does. */
    double meanX (int y, bool (*test) (juce::Colour)) const
    {
        double sum = 0;
        int n = 0;
        for (int x = 0; x < viewW; ++x)
            if (test (at (x, y)))
            {
                sum += x;
                ++n;
            }
        return n > 0 ? sum / n : -1.0;
    }

    /** True when no pixel of rows `y` in columns [x0, x1) matches `test`. */
    bool noneIn (int x0, int x1, int y, bool (*test) (juce::Colour)) const
    {
        for (int x = x0; x < x1; ++x)
            if (test (at (x, y)))
                return false;
        return true;
    }

    bool allBlack() const
    {
        for (int y = 0; y < viewH; ++y)
            for (int x = 0; x < viewW; ++x)
                if (at (x, y).getARGB() != 0xff000000)
                    return false;
        return true;
    }
};

class WaveformViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zvtest::clearTemporaryHome();
        view = std::make_unique<WaveformComponent>();
        host = std::make_unique<zvtest::DesktopHost> (*view, juce::Rectangle<int> (viewX, viewY,
                                                                                   viewW, viewH));
    }

    void TearDown() override
    {
        WaveformRenderer::legacy() = false;
        host.reset();
        view.reset();
    }

    /** Calls loadFromFile as the update tick does (every 14 ms) until the view shows `id`: the
        geometry is built on the loader's thread. */
    bool loadUntilShown (const juce::String& id)
    {
        return zvtest::pumpUntil (
            [&]
            {
                view->loadFromFile (id, false);
                return view->isLoaded();
            },
            10000);
    }

    Probe settle()
    {
        // The view draws only when its picture changes: one frame for the latest state, then
        // a moment for the display to show it.
        EXPECT_TRUE (
            zvtest::waitForNewFrameThenQuiet ([this] { return view->getRenderedFrames(); }));
        return { zvtest::grabScreen() };
    }

    std::unique_ptr<WaveformComponent> view;
    std::unique_ptr<zvtest::DesktopHost> host;
};
} // namespace

TEST_F (WaveformViewTest, BlackUntilTheFileArrivesThenTheWaveformInItsColours)
{
    testing::internal::CaptureStdout();

    const auto id = zvtest::testWaveformId (1);
    view->normalizedPosition.store (0.5);
    view->loadFromFile (id, false);
    EXPECT_FALSE (view->isLoaded());

    auto probe = settle();
    ASSERT_TRUE (probe.screen.isValid());
    EXPECT_TRUE (probe.allBlack()) << "no file yet: no centre line, no playhead, nothing";
    const auto blackFrames = view->getRenderedFrames();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (view->getRenderedFrames(), blackFrames) << "nothing loaded, nothing drawn";

    knownWaveform().writeAs (id);
    EXPECT_TRUE (loadUntilShown (id)); // the next ticks' retries

    probe = settle();
    // Rows 30 and 70 cross every stroke (the strokes reach 0.71 up and down), away from the
    // centre line; row 5 is above the strokes, where only the playhead is drawn.
    const double red = probe.meanX (30, Probe::isRed), blue = probe.meanX (30, Probe::isBlue);
    EXPECT_NEAR (red, viewW / 2 + 2 * 25, 3.0);
    EXPECT_NEAR (blue, viewW / 2 - 2 * 25, 3.0);
    EXPECT_NEAR (probe.meanX (70, Probe::isRed), red, 1.0);
    EXPECT_GE (probe.meanX (30, Probe::isGreen), 0.0);
    EXPECT_NEAR (probe.meanX (5, Probe::isWhite), viewW / 2, 2.0) << "white playhead at the centre";
    EXPECT_TRUE (probe.noneIn (0, viewW / 2 - 3, 5, Probe::isWhite));

    // Asking for the loaded identifier again changes nothing: not even a new frame.
    const auto frames = view->getRenderedFrames();
    for (int i = 0; i < 5; ++i)
    {
        view->loadFromFile (id, false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
    EXPECT_EQ (view->getRenderedFrames(), frames) << "nothing changed, nothing drawn";
    EXPECT_EQ (view->getUploadCount(), 0) << "the painted view never draws from a vertex buffer";

    // The line renderer does: the geometry goes into the buffer once, with its log line.
    WaveformRenderer::legacy() = true;
    settle();
    for (int i = 0; i < 3; ++i)
    {
        view->loadFromFile (id, false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
    EXPECT_EQ (view->getUploadCount(), 1);

    const auto output = testing::internal::GetCapturedStdout();
    EXPECT_EQ (output, "Uploaded 2002 vertices to VBO\n");
}

TEST_F (WaveformViewTest, PositionScrollsTheTrackUnderThePlayhead)
{
    const auto id = zvtest::testWaveformId (2);
    knownWaveform().writeAs (id);
    ASSERT_TRUE (loadUntilShown (id));

    // At the start the first point is under the playhead and the left half is empty.
    view->normalizedPosition.store (0.0);
    auto probe = settle();
    EXPECT_TRUE (probe.noneIn (0, viewW / 2 - 3, 30, Probe::isGreen));
    EXPECT_TRUE (probe.noneIn (0, viewW / 2 - 3, 70, Probe::isGreen));
    EXPECT_FALSE (probe.noneIn (viewW / 2 + 3, viewW, 30, Probe::isGreen));

    // At the end the last point is under the playhead and the right half is empty.
    view->normalizedPosition.store (1.0);
    probe = settle();
    EXPECT_TRUE (probe.noneIn (viewW / 2 + 3, viewW, 30, Probe::isGreen));
    EXPECT_TRUE (probe.noneIn (viewW / 2 + 3, viewW, 70, Probe::isGreen));
    EXPECT_FALSE (probe.noneIn (0, viewW / 2 - 3, 30, Probe::isGreen));
}

TEST_F (WaveformViewTest, ZoomStretchesHorizontally)
{
    const auto id = zvtest::testWaveformId (3);
    knownWaveform().writeAs (id);
    ASSERT_TRUE (loadUntilShown (id));
    view->normalizedPosition.store (0.5);

    auto probe = settle();
    const double spanAtOne = probe.meanX (30, Probe::isRed) - probe.meanX (30, Probe::isBlue);

    view->zoom.store (2.0f);
    probe = settle();
    const double spanAtTwo = probe.meanX (30, Probe::isRed) - probe.meanX (30, Probe::isBlue);

    EXPECT_NEAR (spanAtOne, 100.0, 3.0);
    EXPECT_NEAR (spanAtTwo, 2.0 * spanAtOne, 3.0);
}

TEST_F (WaveformViewTest, ANewContextShowsTheSameWaveformAfterOneNewUpload)
{
    const auto id = zvtest::testWaveformId (4);
    knownWaveform().writeAs (id);
    ASSERT_TRUE (loadUntilShown (id));
    view->normalizedPosition.store (0.5);

    // The painted view paints its ring again in the new context, and uploads no geometry.
    auto before = settle();
    view->openGLContext.detach();
    view->openGLContext.attachTo (*view);
    auto after = settle();
    EXPECT_EQ (view->getUploadCount(), 0);
    EXPECT_NEAR (after.meanX (30, Probe::isRed), before.meanX (30, Probe::isRed), 1.0);
    EXPECT_NEAR (after.meanX (30, Probe::isBlue), before.meanX (30, Probe::isBlue), 1.0);

    // The line renderer puts the geometry into each new context's buffer once.
    WaveformRenderer::legacy() = true;
    before = settle();
    ASSERT_EQ (view->getUploadCount(), 1);

    testing::internal::CaptureStdout();
    view->openGLContext.detach();
    view->openGLContext.attachTo (*view);
    after = settle();
    const auto output = testing::internal::GetCapturedStdout();

    EXPECT_EQ (view->getUploadCount(), 2);
    EXPECT_EQ (output, "Uploaded 2002 vertices to VBO\n");
    EXPECT_NEAR (after.meanX (30, Probe::isRed), before.meanX (30, Probe::isRed), 1.0);
    EXPECT_NEAR (after.meanX (30, Probe::isBlue), before.meanX (30, Probe::isBlue), 1.0);
}

TEST_F (WaveformViewTest, ADifferentTrackWithoutFileTurnsTheViewBlack)
{
    const auto id = zvtest::testWaveformId (5);
    knownWaveform().writeAs (id);
    ASSERT_TRUE (loadUntilShown (id));

    view->loadFromFile (zvtest::testWaveformId (6), false);
    EXPECT_FALSE (view->isLoaded());
    EXPECT_EQ (view->getCurrentId(), id);
    EXPECT_TRUE (settle().allBlack());
}

TEST_F (WaveformViewTest, DrawsTheDeckMotionsPositionAndOnlyWhenThePictureChanges)
{
    const auto id = zvtest::testWaveformId (7);
    knownWaveform().writeAs (id);
    ASSERT_TRUE (loadUntilShown (id));
    view->normalizedPosition.store (0.0);
    auto probe = settle();
    EXPECT_TRUE (probe.noneIn (0, viewW / 2 - 3, 30, Probe::isGreen)) << "at the start";

    // A paused deck's motion at the middle of the track (two datagrams at the same place): the
    // view draws where the motion puts the deck, not the plain position.
    feed::DeckMotion motion;
    const auto now = feed::monotonicMicros();
    for (const auto arrival : { now - 40000, now - 5000 })
        motion.update ({ 50.0, 0.5, 100.0, arrival }, now);
    view->setMotion (motion.snapshot());
    probe = settle();
    EXPECT_NEAR (probe.meanX (30, Probe::isRed), viewW / 2 + 2 * 25, 3.0);
    EXPECT_NEAR (probe.meanX (30, Probe::isBlue), viewW / 2 - 2 * 25, 3.0);

    // It holds still: no new frame while nothing changes.
    const auto frames = view->getRenderedFrames();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    EXPECT_EQ (view->getRenderedFrames(), frames);

    // A resize is drawn even though the deck does not move.
    view->setSize (viewW, viewH - 10);
    EXPECT_TRUE (zvtest::waitForFrames ([this] { return view->getRenderedFrames(); }, 1, 5000));
}

TEST_F (WaveformViewTest, NoSignalDimsTheViewAndSaysSo)
{
    const auto id = zvtest::testWaveformId (8);
    knownWaveform().writeAs (id);
    ASSERT_TRUE (loadUntilShown (id));
    view->normalizedPosition.store (0.5);

    // Column 100 is a lime stroke; the middle of the view holds the playhead and the words.
    auto brightest = [] (const Probe& p, int x)
    {
        int most = 0;
        for (int y = 0; y < viewH; ++y)
            most = juce::jmax (most, (int) p.at (x, y).getGreen());
        return most;
    };
    auto wordPixels = [] (const Probe& p)
    {
        const auto words = juce::Colour (NoSignalOverlay::textColour);
        int n = 0;
        for (int y = 20; y < viewH - 20; ++y)
            for (int x = viewW / 2 - 80; x < viewW / 2 + 80; ++x)
            {
                const auto c = p.at (x, y);
                if (std::abs (c.getRed() - words.getRed()) < 16
                    && std::abs (c.getGreen() - words.getGreen()) < 16
                    && std::abs (c.getBlue() - words.getBlue()) < 16)
                    ++n;
            }
        return n;
    };

    const auto plain = settle();
    const int full = brightest (plain, 100);
    EXPECT_GT (full, 200);
    EXPECT_EQ (wordPixels (plain), 0);

    view->noSignal.store (true);
    const auto silent = settle();
    EXPECT_LE (brightest (silent, 100), full / 2 + 1) << "at most half brightness";
    EXPECT_GT (brightest (silent, 100), 0) << "dimmed, not hidden";
    EXPECT_GT (wordPixels (silent), 50) << "\"No signal\" over the picture";

    view->noSignal.store (false);
    const auto back = settle();
    EXPECT_EQ (brightest (back, 100), full);
    EXPECT_EQ (wordPixels (back), 0);
}
