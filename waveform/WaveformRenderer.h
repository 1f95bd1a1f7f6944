#pragma once

#include <atomic>

/** Which drawing the waveform views and the compositor use: the strokes painted on the CPU into
    one texture per view (and, for the published frame, straight into the frame's pixels) - the
    program's renderer - or every point as an anti-aliased GL line, the older renderer, kept so
    that the benchmark and the picture tests can compare the two. Both give the same pixels; the
    lines cost a software renderer several times more. Read by the GL render threads at every
    frame, so a change takes effect at the next frame. */
namespace WaveformRenderer
{
inline std::atomic<bool>& legacy()
{
    static std::atomic<bool> flag { false };
    return flag;
}

/** With the painted renderer: paint and upload every view's whole picture and every changed
    strip of the published frame afresh at each frame, and hand the frame over through a copy,
    as the painted renderer did before it kept its pictures in rings. The same pixels; kept only
    as the reference the benchmark measures the rings against. */
inline std::atomic<bool>& repaintAll()
{
    static std::atomic<bool> flag { false };
    return flag;
}
} // namespace WaveformRenderer
