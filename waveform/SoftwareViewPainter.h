#pragma once

#include "waveform/StrokeRing.h"

#include <juce_graphics/juce_graphics.h>

/** A view's frame drawn with JUCE's software renderer, for a view without a GL context: the
    picture its GL context would show. The ring's pixels go into the window as they lie (copied
    into an image of the view's device pixels and drawn unscaled over black, so that even the
    centre line's translucent pixels come out as the GL copy leaves them), the white playhead
    1.5 pixels wide at the centre over them, and while the deck is silent the picture at half
    brightness with the words centred over it.

    Message thread (a component's `paint`). */
class SoftwareViewPainter
{
public:
    static constexpr float playheadWidth = 1.5f; // device pixels, as the GL line

    /** Paints `surfaceWidth` x `surfaceHeight` device pixels from the graphics' origin: `ring`
        (null: black, no playhead) as it shows the window now, then, when `dimmed`, the dimming
        and `words`. */
    void paint (juce::Graphics& g, const StrokeRing* ring, int surfaceWidth, int surfaceHeight,
                bool dimmed, const juce::Image& words);

private:
    juce::Image frame; // the ring's window, in the ring's own layout (JUCE's ARGB)
};
