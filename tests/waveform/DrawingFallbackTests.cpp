// The views and the published frame where OpenGL cannot be had, in real windows on a virtual
// display of their own. CTest runs this program three times; ZV_TEST_DRAWING says on what:
//   no-glx  an X server without the GLX extension (a remote desktop without OpenGL): no context
//           is ever attached, everything draws in software from the start;
//   old-gl  Mesa made to offer OpenGL 2.1 without framebuffer objects: each context starts, is
//           found too old for the copy, and its component moves to software while it runs;
//   gl      a display with GLX: the GL path, which must show the same pixels.

#include "CacheFileWriter.h"
#include "ScreenPixels.h"
#include "ScreenProbe.h"
#include "ShmReader.h"
#include "TestEnvironment.h"

#include "log/EventLog.h"
#include "waveform/GStreamerTextureShare.h"
#include "waveform/NoSignalOverlay.h"
#include "waveform/WaveformComponent.h"
#include "waveform/WaveformCompositor.h"
#include "waveform/WaveformRenderer.h"

#include <gtest/gtest.h>

#include <unistd.h>

using zvtest::CacheFileBytes;

namespace
{
struct Environment
{
    juce::String name;
    bool software = false;
    juce::String reason; // what the day log must name
};

Environment environment()
{
    const auto name = juce::SystemStats::getEnvironmentVariable ("ZV_TEST_DRAWING", "gl");
    if (name == "no-glx")
        return { name, true, "the X server has no GLX extension" };
    if (name == "old-gl")
        return { name, true, "OpenGL 2.1 without framebuffer blits" };
    return { name, false, {} };
}

constexpr int viewW = 500, viewH = 100, points = 1001;

// Strokes longer above the centre line than below (a picture upside down differs), lime green
// except one blue and one red point either side of the middle.
CacheFileBytes knownWaveform()
{
    return zvtest::colouredStrokes (points, 100, -40,
                                    [] (int k)
                                    {
                                        return k == 498   ? std::array<uint8_t, 3> { 0, 0, 255 }
                                               : k == 502 ? std::array<uint8_t, 3> { 255, 0, 0 }
                                                          : std::array<uint8_t, 3> { 0, 255, 0 };
                                    });
}

class DrawingFallbackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { zvtest::clearTemporaryHome(); }
    void TearDown() override { WaveformRenderer::legacy() = false; }

    const Environment env = environment();
};
} // namespace

TEST_F (DrawingFallbackTest, ViewsShowTheirRingsPixelsAndPlayheadAtTheSamePace)
{
    SCOPED_TRACE (env.name.toStdString());
    const auto id = zvtest::testWaveformId (1);
    knownWaveform().writeAs (id);

    // Two decks, each view choosing its own path.
    const juce::Rectangle<int> areas[] = { { 100, 100, viewW, viewH }, { 100, 250, viewW, viewH } };
    const double positions[] = { 0.5, 0.3 };
    std::array<std::unique_ptr<WaveformComponent>, 2> views;
    std::array<std::unique_ptr<zvtest::DesktopHost>, 2> hosts;
    for (size_t i = 0; i < views.size(); ++i)
    {
        views[i] = std::make_unique<WaveformComponent>();
        views[i]->normalizedPosition.store (positions[i]);
        hosts[i] = std::make_unique<zvtest::DesktopHost> (*views[i], areas[i]);
    }

    for (auto& view : views)
    {
        ASSERT_TRUE (zvtest::pumpUntil (
            [&]
            {
                view->loadFromFile (id, false);
                // On the GL path: once its context started and measured the window's encoding.
                return view->isLoaded()
                       && (env.software ? view->drawsInSoftware()
                                        : view->getOutputEncoding().has_value());
            },
            20000))
            << "software: " << view->drawsInSoftware();
        EXPECT_EQ (view->drawsInSoftware(), env.software);
    }

    const auto frames = [&] { return views[0]->getRenderedFrames() + views[1]->getRenderedFrames(); };
    const auto settle = [&]
    {
        EXPECT_TRUE (zvtest::waitForNewFrameThenQuiet (frames));
        for (auto& view : views)
            if (! view->drawsInSoftware())
                zvtest::waitUntilOnScreen (view->openGLContext);
    };

    for (const double move : { 0.0, 0.013 })
    {
        for (size_t i = 0; i < views.size(); ++i)
            views[i]->normalizedPosition.store (positions[i] + move);
        settle();
        for (size_t i = 0; i < views.size(); ++i)
        {
            // Every pixel as the ring holds it (in the encoding the view uses: the driver's on
            // the GL path, the transfer function itself in software) ...
            const auto shown = zvtest::grabArea (areas[i]);
            EXPECT_EQ (zvtest::firstDifferenceOutsidePlayhead (
                           zvtest::fullRepaintOf (*views[i], positions[i] + move, 1.0f, viewW, viewH),
                           shown, viewW, viewH),
                       "")
                << "view " << i << " at " << positions[i] + move;
            // ... with the white playhead at the centre, where no stroke reaches (row 5).
            ASSERT_EQ (shown.size(), (size_t) viewW * viewH);
            int white = 0, elsewhere = 0;
            for (int x = 0; x < viewW; ++x)
                if ((shown[(size_t) (5 * viewW + x)] & 0xc8c8c8u) == 0xc8c8c8u)
                    ++(std::abs (x - viewW / 2) <= 2 ? white : elsewhere);
            EXPECT_GE (white, 1) << "view " << i;
            EXPECT_EQ (elsewhere, 0) << "view " << i;
        }
        // The red point, two points right of the middle, 25 pixels apart at zoom 1: the picture
        // in its place, not only equal to what the ring holds.
        if (move == 0.0)
        {
            const auto shown = zvtest::grabArea (areas[0]);
            double redX = 0;
            int red = 0;
            for (size_t i = 0; i < shown.size(); ++i)
                if (const auto p = shown[i]; (p >> 16) > 128 && ((p >> 8) & 0xff) < 100)
                {
                    redX += (double) (i % viewW);
                    ++red;
                }
            ASSERT_GT (red, 0);
            EXPECT_NEAR (redX / red, viewW / 2 + 50, 3.0);
        }
    }

    // The same pace as the GL path: a still picture draws nothing.
    const auto still = frames();
    zvtest::pumpFor (400);
    EXPECT_EQ (frames(), still);

    // A silent deck: half brightness, the words over it.
    views[0]->noSignal.store (true);
    settle();
    const auto dimmed = zvtest::grabArea (areas[0]);
    ASSERT_EQ (dimmed.size(), (size_t) viewW * viewH);
    int brightest = 0, words = 0;
    const juce::Colour wordColour (NoSignalOverlay::textColour);
    for (int y = 0; y < viewH; ++y)
        for (int x = 0; x < viewW; ++x)
        {
            const auto p = dimmed[(size_t) (y * viewW + x)];
            const int r = (int) (p >> 16), g = (int) ((p >> 8) & 0xff), b = (int) (p & 0xff);
            if (x == 100)
                brightest = juce::jmax (brightest, g);
            words += std::abs (r - wordColour.getRed()) < 16 && std::abs (g - wordColour.getGreen()) < 16
                     && std::abs (b - wordColour.getBlue()) < 16;
        }
    EXPECT_GT (brightest, 100);
    EXPECT_LE (brightest, 128) << "a full green stroke at half brightness";
    EXPECT_GT (words, 50) << "\"No signal\" over the picture";

    for (auto& host : hosts)
        host.reset();
}

TEST_F (DrawingFallbackTest, AtDisplayScaleTwoEveryDevicePixelAsTheRingHoldsIt)
{
    SCOPED_TRACE (env.name.toStdString());
    const auto id = zvtest::testWaveformId (3);
    knownWaveform().writeAs (id);

    const zvtest::DisplayScale displayScale (2.0f);
    const juce::Rectangle<int> area (100, 100, 300, 60); // logical: 600 x 120 device pixels
    WaveformComponent view;
    view.normalizedPosition.store (0.4871);
    zvtest::DesktopHost host (view, area);
    ASSERT_TRUE (zvtest::pumpUntil (
        [&]
        {
            view.loadFromFile (id, false);
            return view.isLoaded()
                   && (env.software ? view.drawsInSoftware() : view.getOutputEncoding().has_value());
        },
        20000));
    EXPECT_TRUE (zvtest::waitForNewFrameThenQuiet ([&] { return view.getRenderedFrames(); }));
    if (! view.drawsInSoftware())
        zvtest::waitUntilOnScreen (view.openGLContext);

    const int w = area.getWidth() * 2, h = area.getHeight() * 2;
    EXPECT_EQ (zvtest::firstDifferenceOutsidePlayhead (zvtest::fullRepaintOf (view, 0.4871, 1.0f, w, h),
                                                       zvtest::grabArea (area * 2), w, h),
               "");
}

TEST_F (DrawingFallbackTest, PublishedFrameKeepsFlowingAndTheDayLogNamesTheFallbackOnce)
{
    SCOPED_TRACE (env.name.toStdString());
    const juce::TemporaryFile logs;
    {
        EventLog log ({ logs.getFile(), systemLogTime, 1024 * 1024 });

        const auto name = "Zorvane Viewer Lite Fallback " + juce::String ((int) ::getpid());
        const WaveformIds red { zvtest::testWaveformId (2), zvtest::testWaveformId (2) };
        zvtest::colouredStrokes (points, 100, -100,
                                 [] (int) { return std::array<uint8_t, 3> { 255, 0, 0 }; })
            .writeAs (red.primary);

        // The line renderer draws the frame in GL where it can: without GL the frame must still
        // come, painted by the publishing thread.
        WaveformRenderer::legacy() = true;
        WaveformCompositor compositor (name);
        zvtest::DesktopHost host (compositor, { 0, 0, 2, 2 });
        ASSERT_TRUE (zvtest::pumpUntil (
            [&]
            {
                compositor.updateDeck (0, red, 0.5);
                return compositor.getSlot (0).waveformId == red.primary
                       && compositor.drawsInSoftware() == env.software;
            },
            20000));

        const auto socket = GStreamerTextureShare::socketPathFor (name);
        ASSERT_TRUE (zvtest::pumpUntil ([&] { return socket.exists(); }, 20000))
            << "no publisher at " << socket.getFullPathName();
        const auto frames = zvtest::readPublishedFrames (
            socket,
            GStreamerTextureShare::capsFor (WaveformCompositor::frameWidth,
                                            WaveformCompositor::frameHeight),
            3);
        ASSERT_EQ (frames.size(), 3u) << "the frames flow";
        // Deck 1's band (rows 24-263 from the top) holds its red strokes.
        const auto* rgba = static_cast<const juce::uint8*> (frames.back().getData());
        ASSERT_EQ (frames.back().getSize(), (size_t) WaveformCompositor::frameWidth * 1080 * 4);
        int redPixels = 0;
        for (int row = 24; row < 264; ++row)
            for (int x = 0; x < WaveformCompositor::frameWidth; ++x)
            {
                const auto* p = rgba + ((size_t) row * WaveformCompositor::frameWidth + (size_t) x) * 4;
                redPixels += p[3] > 0 && p[0] > 128 && p[1] < 100 && p[2] < 100;
            }
        EXPECT_GT (redPixels, 1000);
    }

    // Once in the day log for the whole program (the views of the other case fell back too),
    // with the reason; nothing on the GL path.
    juce::StringArray lines;
    for (const auto& day : logs.getFile().findChildFiles (juce::File::findFiles, false, "*.log"))
    {
        juce::StringArray dayLines;
        day.readLines (dayLines);
        for (const auto& line : dayLines)
            if (line.contains ("software renderer"))
                lines.add (line);
    }
    if (! env.software)
    {
        EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
        return;
    }
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].contains (env.reason)) << lines[0];
}
