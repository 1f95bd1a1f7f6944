#pragma once

#include <atomic>

/** Which drawing the waveform views and the compositor use. The program always draws with the
    current renderer; the earlier one (every point as an anti-aliased line, every frame) stays
    selectable only so that the benchmark can measure both in one run and the picture tests can
    compare them. Read by the GL render threads at every frame, so a change takes effect at the
    next frame. */
namespace WaveformRenderer
{
inline std::atomic<bool>& legacy()
{
    static std::atomic<bool> flag { false };
    return flag;
}
} // namespace WaveformRenderer
