#pragma once

#include <atomic>

/** Which drawing the waveform views and the compositor use: every point as an anti-aliased GL
    line (the default for now), or the strokes painted on the CPU into one texture per view or
    strip (the same pixels, far less work for a software renderer; selected by the benchmark and
    compared with the lines by the picture tests, not yet the program's default). Read by the GL
    render threads at every frame, so a change takes effect at the next frame. */
namespace WaveformRenderer
{
inline std::atomic<bool>& legacy()
{
    static std::atomic<bool> flag { true };
    return flag;
}
} // namespace WaveformRenderer
