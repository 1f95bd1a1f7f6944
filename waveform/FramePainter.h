#pragma once

#include "waveform/FrameStripRing.h"
#include "waveform/WaveformGeometryLoader.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

/** The published frame painted on the CPU: 1920 x 1080 RGBA (red in the lowest byte), deck 1's
    strip on top, deck 4's at the bottom, transparent between them and wherever nothing is
    drawn, no centre line and no playhead. Each strip is a FrameStripRing, so a frame paints only
    the columns that scrolled into view, and a still picture costs nothing.

    No GL: any renderer may take the frame (shared memory on Linux, a software renderer's image
    on a machine without GL). Pure computation: one thread at a time. */
class FramePainter
{
public:
    static constexpr int frameWidth = 1920, frameHeight = 1080;
    static constexpr int stripHeight = 240, stripGap = 24;
    static constexpr float baseZoom = 50.0f;

    /** The strip of deck `index` (0-3) in the frame, GL convention (y up from the bottom edge):
        deck 1 on top at y 816, deck 4 at the bottom at y 24. */
    static juce::Rectangle<int> stripOf (int index);

    struct Deck
    {
        SharedWaveformGeometry geometry; // none, or fewer than two points: nothing drawn
        double position = 0.0;           // normalised play position
    };

    /** Brings every strip up to `decks` at user zoom `zoom`; true when a pixel of the frame
        changed since the last call. `repaintAll`: a strip that changed is painted whole (the
        benchmark's reference). */
    bool update (const std::array<Deck, 4>& decks, float zoom, bool repaintAll = false);

    /** Writes the whole frame, top row first, into `topRowFirst` (frameWidth x frameHeight). */
    void compose (uint32_t* topRowFirst) const;

    /** Forgets every strip: the next update paints everything. */
    void reset() { strips = {}; }

    /** Strip columns painted so far (for tests and measurements). */
    int64_t getPaintedColumns() const;

private:
    std::array<FrameStripRing, 4> strips;
};
