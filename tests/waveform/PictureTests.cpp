// The pictures of the current renderer against those of the earlier one (every point an
// anti-aliased line), column by column: on-screen views at two sizes and the published frame, for
// fixed waveforms, positions and zooms. The earlier renderer stays selectable for this.

#include "CacheFileWriter.h"
#include "PictureComparison.h"
#include "ScreenPixels.h"
#include "ScreenProbe.h"
#include "TestEnvironment.h"

#include "waveform/WaveformComponent.h"
#include "waveform/WaveformCompositor.h"
#include "waveform/WaveformRenderer.h"
#include "waveform/WaveformScroll.h"
#include "waveform/StrokeRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <random>

using namespace juce::gl;
using zvtest::CacheFileBytes;

namespace
{
// The waveforms every case shows, one per view (deck): sharp-edged blocks of random heights and
// colours, so a one-pixel shift changes many columns; a 67-minute track; the shortest drawable
// track; and a one-point file, which is not drawable.
constexpr int waveformCount = 4;

CacheFileBytes blocks()
{
    constexpr int points = 3001, block = 7;
    std::mt19937 rng (7);
    std::uniform_int_distribution<int> value (10, 127), channel (0, 255);
    CacheFileBytes f;
    f.header (1, points);
    std::vector<std::array<uint8_t, 3>> colours;
    int first = 0, second = 0;
    std::array<uint8_t, 3> colour {};
    for (int k = 0; k < points; ++k)
    {
        if (k % block == 0)
        {
            first = value (rng);
            second = -value (rng);
            colour = { (uint8_t) channel (rng), (uint8_t) channel (rng), (uint8_t) channel (rng) };
            colour[(size_t) (k / block) % 3] = 255; // never too dark to count as lit
        }
        f.pair ((int8_t) first, (int8_t) second);
        colours.push_back (colour);
    }
    f.raw ("CLRS").word (points);
    for (const auto& c : colours)
        f.colour (c[0], c[1], c[2]);
    return f;
}

CacheFileBytes longTrack()
{
    constexpr int points = 600000; // 67 minutes at 150 points per second, no colours
    CacheFileBytes f;
    f.bytes.reserve (24 + 2 * (size_t) points);
    f.header (1, points);
    for (int k = 0; k < points; ++k)
    {
        const int level = 20 + (k / 40) * 37 % 100;
        f.pair ((int8_t) level, (int8_t) - (level / 2 + (k / 13) % 20));
    }
    return f;
}

CacheFileBytes twoPoints()
{
    return std::move (CacheFileBytes().header (1, 2).pair (90, -60).pair (-30, 120));
}

CacheFileBytes onePoint()
{
    return std::move (CacheFileBytes().header (1, 1).pair (90, -60));
}

juce::String idOf (int waveform)
{
    return zvtest::testWaveformId (100 + waveform);
}

void writeWaveforms()
{
    blocks().writeAs (idOf (0));
    longTrack().writeAs (idOf (1));
    twoPoints().writeAs (idOf (2));
    onePoint().writeAs (idOf (3));
}

struct Case
{
    double position;
    float zoom;
};

const Case cases[] = { { 0.0, 1.0f },  { 0.5, 1.0f },    { 1.0, 1.0f },    { 0.3137, 1.0f },
                       { 0.5, 0.25f }, { 0.0071, 8.0f }, { 0.9993, 8.0f }, { 0.61, 1.25f } };

juce::String describe (const Case& c, int waveform)
{
    return "position " + juce::String (c.position, 4) + ", zoom " + juce::String (c.zoom, 2)
           + ", waveform " + juce::String (waveform);
}

/** A publisher that keeps the last frame handed to it (read back from the texture at once). */
class FrameKeeper : public TextureShare
{
public:
    bool providesTarget() const override { return false; }

    void publish (GLuint texture, int width, int height) override
    {
        std::vector<juce::uint32> pixels ((size_t) width * (size_t) height);
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        glBindTexture (GL_TEXTURE_2D, texture);
        glGetTexImage (GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture (GL_TEXTURE_2D, 0);

        keep (std::move (pixels), width, height, false);
    }

    // The painted renderer hands its frame over in memory, top row first: kept the same way as
    // a frame read back from GL, so both renderers are compared through the same code.
    bool takesPixels() const override { return true; }

    void publishPixels (const uint32_t* topRowFirst, int width, int height) override
    {
        std::vector<juce::uint32> pixels ((size_t) width * (size_t) height);
        for (int row = 0; row < height; ++row)
            std::copy_n (topRowFirst + (size_t) (height - 1 - row) * (size_t) width, width,
                         pixels.data() + (size_t) row * (size_t) width);
        keep (std::move (pixels), width, height, true);
    }

    void keep (std::vector<juce::uint32> pixels, int width, int height, bool painted)
    {
        const std::lock_guard<std::mutex> lock (state->mutex);
        state->pixels = std::move (pixels);
        state->width = width;
        state->height = height;
        state->painted = painted;
        ++state->frames;
        ++state->framesOf[painted ? 1 : 0];
    }

    struct State
    {
        std::mutex mutex;
        std::vector<juce::uint32> pixels; // RGBA bytes, bottom row first
        int width = 0, height = 0;
        int frames = 0;
        // Which renderer made the kept frame, and how many each made: right after a switch the
        // other renderer's frame already begun can still arrive.
        bool painted = false;
        int framesOf[2] = { 0, 0 };
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

class PictureTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        zvtest::clearTemporaryHome();
        writeWaveforms();
    }

    void TearDown() override { WaveformRenderer::legacy() = false; }
};

/** Shifts a picture one column to the right (what the comparison must catch). */
std::vector<zvtest::Column> shiftedByOne (std::vector<zvtest::Column> columns)
{
    columns.insert (columns.begin(), zvtest::Column {});
    columns.pop_back();
    return columns;
}

// Views at two sizes, each showing one of the waveforms.
class Views
{
public:
    explicit Views (juce::Rectangle<int> size, int scaleFactor = 1)
        : scale (scaleFactor)
    {
        auto loader = std::make_shared<WaveformGeometryLoader>();
        for (int i = 0; i < waveformCount; ++i)
        {
            views[(size_t) i] = std::make_unique<WaveformComponent> (loader);
            hosts[(size_t) i] =
                std::make_unique<zvtest::DesktopHost> (*views[(size_t) i],
                                                       size.withY (size.getY()
                                                                   + i * (size.getHeight() + 10)));
        }
        area = size;
        zvtest::pumpUntil (
            [this]
            {
                for (int i = 0; i < waveformCount; ++i)
                    views[(size_t) i]->loadFromFile (idOf (i), false);
                return views[0]->isLoaded() && views[1]->isLoaded() && views[2]->isLoaded();
            },
            20000);
    }

    ~Views()
    {
        hosts = {};
        views = {};
    }

    bool loaded() const { return views[0]->isLoaded() && views[1]->isLoaded(); }

    WaveformComponent& view (int i) { return *views[(size_t) i]; }

    /** Column profiles of every view for one case and renderer. */
    std::array<std::vector<zvtest::Column>, waveformCount> picture (const Case& c, bool legacy)
    {
        // Every call changes what each view shows (the case or the renderer), so each view
        // draws a new frame. The counts are taken after the change: a frame counted later began
        // later and shows it.
        WaveformRenderer::legacy() = legacy;
        for (auto& view : views)
        {
            view->normalizedPosition.store (c.position);
            view->zoom.store (c.zoom);
        }
        std::array<juce::uint32, waveformCount> before {};
        for (size_t i = 0; i < views.size(); ++i)
            before[i] = views[i]->getRenderedFrames();
        EXPECT_TRUE (zvtest::pumpUntil (
            [&]
            {
                for (size_t i = 0; i < views.size(); ++i)
                    if (views[i]->getRenderedFrames() == before[i])
                        return false;
                return true;
            },
            20000));
        EXPECT_TRUE (zvtest::waitForQuiet (
            [this]
            {
                juce::uint32 sum = 0;
                for (auto& view : views)
                    sum += view->getRenderedFrames();
                return sum;
            }));

        return grab (describeCase (c, legacy));
    }

    /** Waits until the last frame each view began is on the display. */
    void waitUntilOnScreen()
    {
        for (auto& view : views)
            zvtest::waitUntilOnScreen (view->openGLContext);
    }

    /** Every view's device pixels as the display shows them now, 0x00RRGGBB row by row from
        the top. */
    std::array<std::vector<juce::uint32>, waveformCount> grabPixels()
    {
        waitUntilOnScreen();
        const auto all = area.withHeight (waveformCount * (area.getHeight() + 10)) * scale;
        const auto screen = zvtest::grabArea (all);
        std::array<std::vector<juce::uint32>, waveformCount> result;
        if (screen.empty())
            return result;
        const int w = area.getWidth() * scale, h = area.getHeight() * scale;
        for (int i = 0; i < waveformCount; ++i)
        {
            const auto origin = hosts[(size_t) i]->getPosition() * scale - all.getPosition();
            auto& pixels = result[(size_t) i];
            pixels.resize ((size_t) w * (size_t) h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    pixels[(size_t) y * (size_t) w + (size_t) x] =
                        screen[(size_t) (origin.y + y) * (size_t) all.getWidth()
                               + (size_t) (origin.x + x)];
        }
        return result;
    }

    /** Column profiles of every view as the display shows them now (device pixels). */
    std::array<std::vector<zvtest::Column>, waveformCount> grab (const juce::String& dumpName = {})
    {
        waitUntilOnScreen();
        const auto all = area.withHeight (waveformCount * (area.getHeight() + 10)) * scale;
        const auto screen = zvtest::grabArea (all);

        // ZV_PICTURE_DUMP=<folder> keeps each picture for a look by eye.
        if (const char* dump = std::getenv ("ZV_PICTURE_DUMP"); dump != nullptr && ! screen.empty())
        {
            juce::Image image (juce::Image::RGB, all.getWidth(), all.getHeight(), false);
            for (int y = 0; y < all.getHeight(); ++y)
                for (int x = 0; x < all.getWidth(); ++x)
                    image.setPixelAt (
                        x, y,
                        juce::Colour (0xff000000u
                                      | screen[(size_t) y * (size_t) all.getWidth() + (size_t) x]));
            auto file = juce::File (dump).getChildFile (juce::String (area.getWidth()) + "x"
                                                        + juce::String (scale) + "-" + dumpName
                                                        + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }

        std::array<std::vector<zvtest::Column>, waveformCount> result;
        if (screen.empty())
            return result;
        for (int i = 0; i < waveformCount; ++i)
        {
            const auto origin = hosts[(size_t) i]->getPosition() * scale - all.getPosition();
            result[(size_t) i] = zvtest::columnsOf (area.getWidth() * scale,
                                                    area.getHeight() * scale,
                                                    [&] (int x, int y) {
                                                        return screen[(size_t) (origin.y + y)
                                                                          * (size_t) all.getWidth()
                                                                      + (size_t) (origin.x + x)];
                                                    });
        }
        return result;
    }

private:
    static juce::String describeCase (const Case& c, bool legacy)
    {
        return juce::String (c.position, 4) + "-" + juce::String (c.zoom, 2)
               + (legacy ? "-legacy" : "-new");
    }

    const int scale;
    std::array<std::unique_ptr<WaveformComponent>, waveformCount> views;
    std::array<std::unique_ptr<zvtest::DesktopHost>, waveformCount> hosts;
    juce::Rectangle<int> area;
};

} // namespace

TEST_F (PictureTest, ViewsAtTwoSizesMatchTheEarlierRendererColumnByColumn)
{
    struct Setup
    {
        juce::Rectangle<int> size; // logical pixels
        int scale;
    };
    // Right of where the other tests of the area put their windows (they may run meanwhile); at
    // display scale 2 wherever four views of twice the pixels fit on the 1920 x 1080 screen.
    for (const auto setup : { Setup { { 1100, 0, 500, 100 }, 1 }, Setup { { 1100, 0, 760, 181 }, 1 },
                              Setup { { 400, 0, 500, 100 }, 2 }, Setup { { 400, 0, 383, 91 }, 2 } })
    {
        const auto size = setup.size;
        zvtest::DisplayScale displayScale ((float) setup.scale);
        Views views (size, setup.scale);
        ASSERT_TRUE (views.loaded());

        int shiftsCaught = 0, comparedWithContent = 0;
        for (const auto& c : cases)
        {
            const auto expected = views.picture (c, true);
            const auto actual = views.picture (c, false);
            for (int w = 0; w < waveformCount; ++w)
            {
                juce::String difference;
                EXPECT_EQ (zvtest::differingColumns (expected[(size_t) w], actual[(size_t) w],
                                                     difference),
                           0)
                    << size.getWidth() << " x " << size.getHeight() << " at scale "
                    << setup.scale << ", " << describe (c, w)
                    << ": " << difference;

                // The comparison itself: the same picture one pixel further right must fail.
                juce::String ignored;
                if (w == 0)
                {
                    ++comparedWithContent;
                    if (zvtest::differingColumns (expected[0], shiftedByOne (expected[0]), ignored)
                        > 0)
                        ++shiftsCaught;
                }
            }
        }
        EXPECT_EQ (shiftsCaught, comparedWithContent) << "a one-pixel shift went unnoticed";
    }
}

// The views keep their strokes in a ring of columns and paint only what scrolls into view. Scrolled
// frame by frame (a few device pixels at a time, now and then backwards) far enough that the
// ring wraps around, each view must show, column by column, what a full repaint at the same
// place shows (the zoom changed and back forces one).
TEST_F (PictureTest, ViewsScrolledAcrossTheRingWrapMatchAFullRepaint)
{
    for (const int scale : { 1, 2 })
    {
        zvtest::DisplayScale displayScale ((float) scale);
        const juce::Rectangle<int> size (400, 0, 300, 60);
        Views views (size, scale);
        ASSERT_TRUE (views.loaded());

        auto frames = [&]
        {
            std::array<juce::uint32, waveformCount> f {};
            for (int i = 0; i < waveformCount; ++i)
                f[(size_t) i] = views.view (i).getRenderedFrames();
            return f;
        };
        // Waits until every view whose picture moves has drawn since `before` (a one-point
        // waveform has no position to move to).
        auto drawnSince = [&] (const std::array<juce::uint32, waveformCount>& before)
        {
            return zvtest::pumpUntil (
                [&]
                {
                    const auto now = frames();
                    for (int i = 0; i < waveformCount; ++i)
                        if (const auto g = views.view (i).getGeometry();
                            views.view (i).isLoaded() && g != nullptr && g->pointCount >= 2
                            && now[(size_t) i] == before[(size_t) i])
                            return false;
                    return true;
                },
                20000);
        };
        auto placeAll = [&] (double position, float zoom)
        {
            for (int i = 0; i < waveformCount; ++i)
            {
                views.view (i).normalizedPosition.store (position);
                views.view (i).zoom.store (zoom);
            }
            return drawnSince (frames());
        };
        auto settled = [&]
        {
            return zvtest::waitForQuiet (
                [&]
                {
                    juce::uint32 sum = 0;
                    for (const auto f : frames())
                        sum += f;
                    return sum;
                });
        };

        for (const float zoom : { 0.25f, 1.0f, 8.0f })
        {
            // Device pixels per unit of position (a track spans 2 units of offset). The start lies
            // a quarter pixel past a whole pixel, so that every step of whole pixels moves the
            // snapped scroll position by just that much (from a half pixel, rounding could take
            // a step of one pixel as none or two).
            const double pixelsPerUnit = 50.0 * zoom * size.getWidth() * scale / 2.0;
            const double pixelsPerPosition = 2.0 * pixelsPerUnit;
            double position =
                ((std::round ((2.0 * 0.37 - 1.0) * pixelsPerUnit) + 0.25) / pixelsPerUnit + 1.0)
                / 2.0;
            ASSERT_TRUE (placeAll (position, zoom));

            int scrolled = 0;
            for (int step = 0; scrolled < size.getWidth() * scale * 5 / 4; ++step)
            {
                const int pixels = (step % 9 == 8 ? -1 : 2 + step % 4) * scale;
                scrolled += std::abs (pixels);
                position += pixels / pixelsPerPosition;
                ASSERT_TRUE (placeAll (position, zoom))
                    << "step " << step << ", position " << position << ", frames "
                    << frames()[0] << " " << frames()[1] << " " << frames()[2];

                // Every frame of the scroll, pixel for pixel: the ring brought up to date
                // column by column against the whole picture painted afresh.
                const auto shown = views.grabPixels();
                const int w = size.getWidth() * scale, h = size.getHeight() * scale;
                for (int i = 0; i < waveformCount; ++i)
                {
                    const auto difference = zvtest::firstDifferenceOutsidePlayhead (
                        zvtest::fullRepaintOf (views.view (i), position, zoom, w, h), shown[(size_t) i],
                        w, h);
                    ASSERT_TRUE (difference.isEmpty())
                        << "scale " << scale << ", zoom " << zoom << ", step " << step
                        << ", waveform " << i << ": " << difference;
                }
            }
            ASSERT_TRUE (settled());
            const auto scrolledPicture = views.grab ("scrolled-" + juce::String (zoom, 2));

            ASSERT_TRUE (placeAll (position, zoom * 1.5f));
            ASSERT_TRUE (placeAll (position, zoom));
            ASSERT_TRUE (settled());
            const auto repainted = views.grab ("repainted-" + juce::String (zoom, 2));

            for (int w = 0; w < waveformCount; ++w)
            {
                juce::String difference;
                EXPECT_EQ (zvtest::differingColumns (repainted[(size_t) w],
                                                     scrolledPicture[(size_t) w], difference),
                           0)
                    << "scale " << scale << ", zoom " << zoom << ", waveform " << w << ": "
                    << difference;
            }
            juce::String ignored;
            EXPECT_GT (zvtest::differingColumns (repainted[0], shiftedByOne (repainted[0]),
                                                 ignored),
                       0);
        }
    }
}

TEST_F (PictureTest, PublishedFrameMatchesTheEarlierRendererColumnByColumn)
{
    WaveformCompositor compositor ("Zorvane Viewer Lite Picture Test",
                                   std::make_shared<WaveformGeometryLoader>());
    // A keeper for each publisher made (the painted frame's on the publishing thread, the
    // lines' on the GL render thread), all keeping into the same place.
    const auto state = std::make_shared<FrameKeeper::State>();
    compositor.makePublisher = [state] (const juce::String&)
    {
        auto keeper = std::make_unique<FrameKeeper>();
        keeper->state = state;
        return std::unique_ptr<TextureShare> (std::move (keeper));
    };
    zvtest::DesktopHost host (compositor, { 0, 0, 2, 2 });

    // Deck n shows waveform n - 1, each at its own position.
    const double positions[] = { 0.3137, 0.5, 0.0, 1.0 };
    auto tick = [&]
    {
        for (int i = 0; i < 4; ++i)
        {
            const WaveformIds ids { idOf (i), idOf (i) };
            compositor.updateDeck (i, ids, positions[i]);
        }
    };
    ASSERT_TRUE (zvtest::pumpUntil (
        [&]
        {
            tick();
            return compositor.getSlot (0).waveformId == idOf (0)
                   && compositor.getSlot (1).waveformId == idOf (1)
                   && compositor.getSlot (2).waveformId == idOf (2);
        },
        20000));

    auto frame = [&] (float zoom, bool legacy)
    {
        WaveformRenderer::legacy() = legacy;
        compositor.zoom.store (zoom);
        const int renderer = legacy ? 0 : 1;
        int before = 0;
        {
            const std::lock_guard<std::mutex> lock (state->mutex);
            before = state->framesOf[renderer];
        }
        EXPECT_TRUE (zvtest::pumpUntil (
            [&]
            {
                tick();
                const std::lock_guard<std::mutex> lock (state->mutex);
                return state->framesOf[renderer] >= before + 3 && state->painted == ! legacy;
            },
            20000));

        const std::lock_guard<std::mutex> lock (state->mutex);
        std::array<std::vector<zvtest::Column>, 4> strips;
        for (int i = 0; i < 4; ++i)
        {
            const auto strip = WaveformCompositor::stripOf (i);
            strips[(size_t) i] =
                zvtest::columnsOf (strip.getWidth(), strip.getHeight(),
                                   [&] (int x, int y)
                                   {
                                       // GL rows count up from the bottom; y counts down from the strip's top.
                                       const auto row = strip.getBottom() - 1 - y;
                                       const auto rgba =
                                           state->pixels[(size_t) row * (size_t) state->width
                                                         + (size_t) (strip.getX() + x)];
                                       const auto* b = reinterpret_cast<const juce::uint8*> (&rgba);
                                       return ((juce::uint32) b[3] << 24)
                                              | ((juce::uint32) b[0] << 16)
                                              | ((juce::uint32) b[1] << 8) | (juce::uint32) b[2];
                                   });
        }
        return strips;
    };

    for (const float zoom : { 1.0f, 0.25f, 8.0f, 2.44f })
    {
        const auto expected = frame (zoom, true);
        const auto actual = frame (zoom, false);
        for (int i = 0; i < 4; ++i)
        {
            juce::String difference;
            EXPECT_EQ (zvtest::differingColumns (expected[(size_t) i], actual[(size_t) i],
                                                 difference),
                       0)
                << "zoom " << zoom << ", deck " << (i + 1) << ": " << difference;
        }
        juce::String ignored;
        EXPECT_GT (zvtest::differingColumns (expected[0], shiftedByOne (expected[0]), ignored), 0);
    }
}

// The published frame keeps each deck's strip as a ring of columns too. Scrolled frame by frame
// across the ring's wrap-around, its strips must hold what a full repaint at the same place
// holds (the zoom changed and back forces one).
TEST_F (PictureTest, PublishedFrameScrolledAcrossTheRingWrapMatchesAFullRepaint)
{
    WaveformCompositor compositor ("Zorvane Viewer Lite Ring Test",
                                   std::make_shared<WaveformGeometryLoader>());
    // A keeper for each publisher made (the painted frame's on the publishing thread, the
    // lines' on the GL render thread), all keeping into the same place.
    const auto state = std::make_shared<FrameKeeper::State>();
    compositor.makePublisher = [state] (const juce::String&)
    {
        auto keeper = std::make_unique<FrameKeeper>();
        keeper->state = state;
        return std::unique_ptr<TextureShare> (std::move (keeper));
    };
    zvtest::DesktopHost host (compositor, { 0, 0, 2, 2 });

    double position = 0.37;
    auto tick = [&]
    {
        for (int i = 0; i < 4; ++i)
            compositor.updateDeck (i, WaveformIds { idOf (i), idOf (i) }, position);
    };
    ASSERT_TRUE (zvtest::pumpUntil (
        [&]
        {
            tick();
            return compositor.getSlot (0).ready.load() && compositor.getSlot (1).ready.load();
        },
        20000));

    auto framesNow = [&]
    {
        const std::lock_guard<std::mutex> lock (state->mutex);
        return state->frames;
    };
    auto newFrame = [&]
    {
        // The change reaches the compositor before the count is taken: taken first, frames
        // painted while this thread waits for a core (before its first tick) were counted as
        // new ones, and a picture of the last step was compared with this one.
        tick();
        const auto before = framesNow();
        return zvtest::pumpUntil (
            [&]
            {
                tick();
                return framesNow() > before + 1; // one begun before the change may be older
            },
            20000);
    };
    auto strips = [&]
    {
        const std::lock_guard<std::mutex> lock (state->mutex);
        std::array<std::vector<zvtest::Column>, 4> result;
        for (int i = 0; i < 4; ++i)
        {
            const auto strip = WaveformCompositor::stripOf (i);
            result[(size_t) i] = zvtest::columnsOf (
                strip.getWidth(), strip.getHeight(),
                [&] (int x, int y)
                {
                    const auto row = strip.getBottom() - 1 - y;
                    const auto rgba = state->pixels[(size_t) row * (size_t) state->width
                                                    + (size_t) (strip.getX() + x)];
                    const auto* b = reinterpret_cast<const juce::uint8*> (&rgba);
                    return ((juce::uint32) b[3] << 24) | ((juce::uint32) b[0] << 16)
                           | ((juce::uint32) b[1] << 8) | (juce::uint32) b[2];
                });
        }
        return result;
    };

    for (const float zoom : { 0.25f, 1.0f, 8.0f })
    {
        // Frame pixels per unit of offset; the start a quarter pixel past a whole one, so that
        // steps of whole pixels move the snapped scroll by just that much.
        const double pixelsPerUnit = 50.0 * zoom * WaveformCompositor::frameWidth / 2.0;
        position = ((std::round ((2.0 * 0.37 - 1.0) * pixelsPerUnit) + 0.25) / pixelsPerUnit + 1.0)
                   / 2.0;
        compositor.zoom.store (zoom);
        ASSERT_TRUE (newFrame());

        int scrolled = 0;
        for (int step = 0; scrolled < WaveformCompositor::frameWidth * 5 / 4; ++step)
        {
            const int pixels = step % 9 == 8 ? -3 : 7 + 13 * (step % 3);
            scrolled += std::abs (pixels);
            position += pixels / (2.0 * pixelsPerUnit);
            ASSERT_TRUE (newFrame()) << "step " << step;

            // Every frame of the scroll, pixel for pixel, against each strip painted afresh.
            const std::lock_guard<std::mutex> lock (state->mutex);
            for (int i = 0; i < 4; ++i)
            {
                const auto strip = WaveformCompositor::stripOf (i);
                StrokeRaster::Target expected;
                static const WaveformGeometry nothing;
                const auto& geometry = compositor.getSlot (i).pending;
                StrokeRaster::paint (geometry != nullptr ? *geometry : nothing,
                                     WaveformScroll::frameOffset (position),
                                     WaveformCompositor::baseZoom * zoom, 1.0f, strip.getWidth(),
                                     strip.getHeight(), expected);
                // In the frame's layout (row by row from the bottom), compared a row at a time.
                const auto w = (size_t) strip.getWidth(), h = (size_t) strip.getHeight();
                std::vector<juce::uint32> want (w * h);
                for (size_t x = 0; x < w; ++x)
                    for (size_t r = 0; r < h; ++r)
                        want[r * w + x] = expected.pixels[x * h + r];
                for (size_t r = 0; r < h; ++r)
                {
                    const auto* got = state->pixels.data()
                                      + ((size_t) strip.getY() + r) * (size_t) state->width;
                    const auto* row = want.data() + r * w;
                    const auto [g, e] = std::mismatch (got, got + w, row);
                    ASSERT_EQ (g, got + w)
                        << "zoom " << zoom << ", step " << step << ", deck " << (i + 1)
                        << ", column " << (g - got) << ", row " << r << " from the bottom: 0x"
                        << juce::String::toHexString ((int) *g) << " instead of 0x"
                        << juce::String::toHexString ((int) *e);
                }
            }
        }
        const auto scrolledFrame = strips();

        compositor.zoom.store (zoom * 1.5f);
        ASSERT_TRUE (newFrame());
        compositor.zoom.store (zoom);
        ASSERT_TRUE (newFrame());
        const auto repainted = strips();

        for (int i = 0; i < 4; ++i)
        {
            juce::String difference;
            EXPECT_EQ (zvtest::differingColumns (repainted[(size_t) i], scrolledFrame[(size_t) i],
                                                 difference),
                       0)
                << "zoom " << zoom << ", deck " << (i + 1) << ": " << difference;
        }
        juce::String ignored;
        EXPECT_GT (zvtest::differingColumns (repainted[0], shiftedByOne (repainted[0]), ignored),
                   0);
    }
}
