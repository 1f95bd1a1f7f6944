#include "waveform/WaveformScroll.h"

#include <gtest/gtest.h>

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
