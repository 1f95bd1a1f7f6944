#pragma once

#include "TestEnvironment.h"

#include "waveform/StrokeRing.h"
#include "waveform/WaveformComponent.h"
#include "waveform/WaveformScroll.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace zvtest
{
/** The part `area` of the virtual display, as 0x00RRGGBB pixels row by row (ImageMagick's `import`
    sees what the GL contexts drew; raw RGB output is far quicker than a compressed image). */
inline std::vector<juce::uint32> grabArea (juce::Rectangle<int> area)
{
    const auto file = zvtest::temporaryHome()
                          .getNonexistentChildFile ("zv-screen", ".rgb", false);
    juce::ChildProcess import;
    const auto geometry = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                          + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY());
    std::vector<juce::uint32> pixels;
    if (! import.start (juce::StringArray { "import", "-window", "root", "-crop", geometry,
                                            "-depth", "8", "rgb:" + file.getFullPathName() }))
        return pixels;
    import.waitForProcessToFinish (20000);

    juce::MemoryBlock data;
    file.loadFileAsData (data);
    file.deleteFile();
    const auto count = (size_t) area.getWidth() * (size_t) area.getHeight();
    if (data.getSize() != count * 3)
        return pixels;

    const auto* rgb = static_cast<const juce::uint8*> (data.getData());
    pixels.resize (count);
    for (size_t i = 0; i < count; ++i)
        pixels[i] = ((juce::uint32) rgb[3 * i] << 16) | ((juce::uint32) rgb[3 * i + 1] << 8)
                    | (juce::uint32) rgb[3 * i + 2];
    return pixels;
}

/** What view `view` must show at `position` and `zoom`, `width` x `height` device pixels, as
    0x00RRGGBB row by row from the top: its whole picture painted afresh on the CPU (the ring's
    own painting with nothing reused), in the window's encoding. */
inline std::vector<juce::uint32> fullRepaintOf (WaveformComponent& view, double position, float zoom,
                                         int width, int height)
{
    std::vector<juce::uint32> pixels ((size_t) width * (size_t) height, 0u);
    const auto geometry = view.getGeometry();
    if (geometry == nullptr)
        return pixels;
    StrokeRing ring;
    ring.setOutputEncoding (view.getOutputEncoding());
    ring.update (geometry,
                 StrokeRaster::Window::place (WaveformScroll::viewOffset (geometry->pointCount,
                                                                          position),
                                              WaveformComponent::baseZoom * zoom, width, height),
                 std::max (1.0f, zoom));
    ring.copyTo (pixels.data(), width);
    for (auto& p : pixels)
        p &= 0x00ffffffu; // B, G, R bytes from the lowest: the display's 0x00RRGGBB
    return pixels;
}

/** The first pixel (outside the playhead's columns, which only the views draw) where `actual`
    differs from `expected`; empty when none does. */
inline juce::String firstDifferenceOutsidePlayhead (const std::vector<juce::uint32>& expected,
                                             const std::vector<juce::uint32>& actual, int width,
                                             int height)
{
    if (actual.size() != expected.size())
        return "no picture";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            if (std::abs (x - width / 2) <= 2)
                continue;
            const auto i = (size_t) y * (size_t) width + (size_t) x;
            if (expected[i] != actual[i])
                return "column " + juce::String (x) + ", row " + juce::String (y) + ": 0x"
                       + juce::String::toHexString ((int) actual[i]) + " instead of 0x"
                       + juce::String::toHexString ((int) expected[i]);
        }
    return {};
}
/** A display scale for the windows made while it lives (the virtual display has none of its
    own: JUCE scales everything by the global factor, so a view draws `scale` x `scale` device
    pixels per logical pixel, as on a HiDPI screen). */
struct DisplayScale
{
    explicit DisplayScale (float scale) { juce::Desktop::getInstance().setGlobalScaleFactor (scale); }
    ~DisplayScale() { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }
};
} // namespace zvtest
