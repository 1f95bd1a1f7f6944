// libFuzzer target: any bytes as a whole waveform cache file through the in-memory loader (the
// same reader the file loader runs). Checked besides the sanitizers: a failed load leaves the
// geometry empty; a successful one has two vertices per point, x from -1 to +1 in order, y within
// the drawn range and colours within 0..1.
#include "waveform/WaveformGeometry.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    WaveformGeometry geometry;
    geometry.vertices.assign (12, 0.5f); // a failed load must reset it

    if (! loadWaveformGeometry (data, size, geometry))
    {
        if (geometry.valid || geometry.pointCount != 0 || ! geometry.vertices.empty())
            std::abort();
        return 0;
    }

    const auto points = (size_t) geometry.pointCount;
    if (! geometry.valid || points < 2 || geometry.vertices.size() != points * 12)
        std::abort();

    float previousX = -2.0f;
    for (size_t v = 0; v < points * 2; ++v)
    {
        const float* vertex = geometry.vertices.data() + v * 6;
        const float x = vertex[0], y = vertex[1];
        if (! (x >= -1.0001f && x <= 1.0001f && x >= previousX && std::fabs (y) <= 0.91f))
            std::abort();
        previousX = x;
        for (int c = 2; c < 6; ++c)
            if (! (vertex[c] >= 0.0f && vertex[c] <= 1.0f))
                std::abort();
    }
    return 0;
}
