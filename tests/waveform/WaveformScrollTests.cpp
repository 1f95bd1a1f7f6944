#include "waveform/StrokeRing.h"
#include "waveform/WaveformScroll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

TEST (WaveformScroll, OffsetPutsThePlayedPointAtTheCentre)
{
    EXPECT_EQ (WaveformScroll::viewOffset (1001, 0.0), -1.0f);
    EXPECT_EQ (WaveformScroll::viewOffset (1001, 1.0), 1.0f);
    EXPECT_FLOAT_EQ (WaveformScroll::viewOffset (1001, 0.5), 0.0f);
    EXPECT_EQ (WaveformScroll::frameOffset (0.25), -0.5f);
}

TEST (WaveformScroll, VisibleRangeCoversEveryPointOnScreenAndLittleElse)
{
    constexpr int n = 90001, vertices = 2 * n;
    for (double position : { 0.0, 0.001, 0.37, 0.5, 0.999, 1.0 })
        for (float hZoom : { 12.5f, 50.0f, 400.0f })
        {
            const auto offset = WaveformScroll::viewOffset (n, position);
            const auto range = WaveformScroll::visibleVertices (n, vertices, offset, hZoom);
            ASSERT_EQ (range.first % 2, 0);
            ASSERT_EQ (range.count % 2, 0);
            ASSERT_GE (range.first, 0);
            ASSERT_LE (range.first + range.count, vertices);

            // Every point whose stroke lands within the screen is in the range.
            for (int k = 0; k < n; ++k)
            {
                const float x = (float) (2 * k) / (float) (n - 1) - 1.0f;
                if (std::abs ((x - offset) * hZoom) <= 1.0f)
                {
                    EXPECT_GE (2 * k, range.first) << position << " " << hZoom;
                    EXPECT_LT (2 * k, range.first + range.count) << position << " " << hZoom;
                }
            }
            // ...and the range is about the screen's share of the track, not the whole track.
            EXPECT_LT (range.count, 2 * (int) (1.2 * n / hZoom) + 10);
        }
}

TEST (WaveformScroll, DegenerateInputs)
{
    EXPECT_EQ (WaveformScroll::visibleVertices (1, 2, 0.0f, 50.0f).count, 0);
    EXPECT_EQ (WaveformScroll::visibleVertices (10, 0, 0.0f, 50.0f).count, 0);
    EXPECT_EQ (WaveformScroll::visibleVertices (10, 20, 0.0f, 0.0f).count, 20)
        << "no usable zoom: draw all";
    EXPECT_EQ (WaveformScroll::visibleVertices (10, 20, 5.0f, 50.0f).count, 0)
        << "scrolled far past the end";
}

// A ring of columns scrolled frame by frame, across its wrap-around, in steps of the sizes a
// view sees (one or two pixels at zoom 1, more at zoom 8, backwards after a seek) must hold
// exactly the picture that painting the whole window at the same scroll position gives.
TEST (StrokeRing, ScrolledAcrossTheWrapHoldsWhatAFullRepaintPaints)
{
    // Blocks of random heights and colours, with gaps between the thin strokes at zoom 1: a
    // column painted at the wrong place shows at once.
    auto geometry = std::make_shared<WaveformGeometry>();
    constexpr int points = 9001;
    std::mt19937 rng (11);
    std::uniform_int_distribution<int> value (10, 120), channel (0, 255);
    float top = 0, bottom = 0, r = 0, g = 0, b = 0;
    for (int k = 0; k < points; ++k)
    {
        if (k % 5 == 0)
        {
            top = (float) value (rng) / 127.0f * 0.9f;
            bottom = -(float) value (rng) / 127.0f * 0.9f;
            r = (float) channel (rng) / 255.0f;
            g = (float) channel (rng) / 255.0f;
            b = 1.0f;
        }
        const float x = (float) (2 * k) / (float) (points - 1) - 1.0f;
        for (const float y : { top, bottom })
            geometry->vertices.insert (geometry->vertices.end(), { x, y, r, g, b, 1.0f });
    }
    geometry->pointCount = points;
    geometry->valid = true;
    const SharedWaveformGeometry shared = geometry;

    const int steps[] = { 1, 2, 1, 3, 7, 2, -2, 1, 40, 1, 2, 5, 1, 1, 2 };
    for (const int scale : { 1, 2 })
        for (const float zoom : { 0.25f, 1.0f, 8.0f })
        {
            const int width = 500 * scale, height = 100 * scale;
            const auto lineWidth = std::max (1.0f, zoom);
            auto window = StrokeRaster::Window::place (0.123f, 50.0f * zoom, width, height);

            StrokeRing ring;
            ring.update (shared, window, lineWidth);
            juce::int64 partial = 0;
            // Far enough that every slot is painted again more than once.
            for (int frame = 0; frame < 400; ++frame)
            {
                window.scroll += steps[frame % std::size (steps)] * scale;
                const auto runs = ring.update (shared, window, lineWidth);
                for (const auto& run : runs)
                    partial += run.count;

                StrokeRing full;
                full.update (shared, window, lineWidth);
                for (int column = 0; column < width; ++column)
                    for (int row = 0; row < height; ++row)
                        ASSERT_EQ (ring.pixel (column, row), full.pixel (column, row))
                            << "zoom " << zoom << ", scale " << scale << ", frame " << frame
                            << ", scroll " << window.scroll << ", column " << column << ", row "
                            << row;
            }
            // It painted the columns that moved in and the edges, not whole windows.
            EXPECT_LT (partial, 400LL * width / 4) << "zoom " << zoom << ", scale " << scale;
        }
}

TEST (StrokeRing, AColumnWithoutStrokesShowsTheCentreLine)
{
    std::vector<uint32_t> column (100);
    StrokeRing::clearColumns (column.data(), 1, 100, 1);
    EXPECT_EQ (column[0], 0xff000000u);
    EXPECT_NE (column[49], 0xff000000u);
    EXPECT_NE (column[50], 0xff000000u);
    EXPECT_EQ (column[52], 0xff000000u);
}
