#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <vector>

namespace zvtest
{
/** What a pixel column shows: the rows from its first to its last lit pixel (a pixel is lit when
    any channel exceeds `litAbove`, so faint anti-aliasing fringes do not count) and the mean
    colour of its lit pixels. */
struct Column
{
    int top = -1, bottom = -1; // -1: nothing lit
    float red = 0, green = 0, blue = 0;
};

/** Columns of `area` in an image; `pixel (x, y)` returns 0xAARRGGBB. */
template<typename PixelAt>
std::vector<Column> columnsOf (int width, int height, PixelAt&& pixel, int litAbove = 40)
{
    std::vector<Column> columns ((size_t) width);
    for (int x = 0; x < width; ++x)
    {
        auto& c = columns[(size_t) x];
        double r = 0, g = 0, b = 0;
        int lit = 0;
        for (int y = 0; y < height; ++y)
        {
            const auto argb = (juce::uint32) pixel (x, y);
            const int cr = (int) ((argb >> 16) & 0xff), cg = (int) ((argb >> 8) & 0xff),
                      cb = (int) (argb & 0xff), ca = (int) (argb >> 24);
            if (cr > litAbove || cg > litAbove || cb > litAbove || ca > litAbove)
            {
                if (c.top < 0)
                    c.top = y;
                c.bottom = y;
                r += cr;
                g += cg;
                b += cb;
                ++lit;
            }
        }
        if (lit > 0)
        {
            c.red = (float) (r / lit);
            c.green = (float) (g / lit);
            c.blue = (float) (b / lit);
        }
    }
    return columns;
}

/** Compares two pictures column by column: the same columns lit, their top and bottom rows within
    one pixel, their mean colours within `colourTolerance` per channel. Returns the number of
    columns that differ and describes the first of them in `firstDifference`. */
inline int differingColumns (const std::vector<Column>& expected, const std::vector<Column>& actual,
                             juce::String& firstDifference, float colourTolerance = 24.0f)
{
    if (expected.size() != actual.size())
    {
        firstDifference = "different widths";
        return (int) juce::jmax (expected.size(), actual.size());
    }

    int differing = 0;
    for (size_t x = 0; x < expected.size(); ++x)
    {
        const auto& e = expected[x];
        const auto& a = actual[x];
        const bool same =
            (e.top < 0) == (a.top < 0)
            && (e.top < 0
                || (std::abs (e.top - a.top) <= 1 && std::abs (e.bottom - a.bottom) <= 1
                    && std::abs (e.red - a.red) <= colourTolerance
                    && std::abs (e.green - a.green) <= colourTolerance
                    && std::abs (e.blue - a.blue) <= colourTolerance));
        if (same)
            continue;

        if (differing++ == 0)
        {
            auto describe = [] (const Column& c)
            {
                return c.top < 0 ? juce::String ("nothing")
                                 : "rows " + juce::String (c.top) + "-" + juce::String (c.bottom)
                                       + " colour " + juce::String (c.red, 0) + ","
                                       + juce::String (c.green, 0) + "," + juce::String (c.blue, 0);
            };
            firstDifference = "column " + juce::String ((int) x) + ": expected " + describe (e)
                              + ", got " + describe (a);
        }
    }
    return differing;
}
} // namespace zvtest
