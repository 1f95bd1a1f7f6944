#include "FramePainter.h"

#include "waveform/StrokeRaster.h"
#include "waveform/WaveformScroll.h"

#include <algorithm>
#include <cstddef>

juce::Rectangle<int> FramePainter::stripOf (int index)
{
    const int y = frameHeight - stripGap - (index + 1) * stripHeight - index * stripGap;
    return { 0, y, frameWidth, stripHeight };
}

bool FramePainter::update (const std::array<Deck, 4>& decks, float zoom, bool repaintAll)
{
    const auto hZoom = baseZoom * zoom;
    bool changed = false;
    for (size_t i = 0; i < strips.size(); ++i)
    {
        const auto& deck = decks[i];
        const bool drawable = deck.geometry != nullptr && deck.geometry->pointCount >= 2;
        const auto window =
            StrokeRaster::Window::place (WaveformScroll::frameOffset (deck.position), hZoom,
                                         frameWidth, stripHeight);
        // A paused deck's strip changes nothing and costs nothing.
        changed = strips[i].update (drawable ? deck.geometry : nullptr, window, 1.0f, repaintAll)
                  || changed;
    }
    return changed;
}

void FramePainter::compose (uint32_t* topRowFirst) const
{
    // Transparent between the strips; each strip copied from its ring (GL rows count up from
    // the frame's bottom edge, the frame here is held top row first).
    int row = 0;
    for (int i = 0; i < (int) strips.size(); ++i)
    {
        const auto strip = stripOf (i);
        const int top = frameHeight - strip.getBottom();
        std::fill (topRowFirst + (size_t) row * frameWidth, topRowFirst + (size_t) top * frameWidth,
                   0u);
        const int bottom = frameHeight - 1 - strip.getY();
        strips[(size_t) i].copyTo (topRowFirst + (size_t) bottom * frameWidth,
                                   -(std::ptrdiff_t) frameWidth);
        row = bottom + 1;
    }
    std::fill (topRowFirst + (size_t) row * frameWidth,
               topRowFirst + (size_t) frameHeight * frameWidth, 0u);
}

int64_t FramePainter::getPaintedColumns() const
{
    int64_t sum = 0;
    for (const auto& s : strips)
        sum += s.getPaintedColumns();
    return sum;
}
