#pragma once

#include "waveform/WaveformGeometry.h"

#include <string>

namespace overlay
{

/** The waveform of a track in a compact binary form that a browser canvas draws directly
    (served as /api/waveform/<id>, application/octet-stream):

        bytes 0-3   "ZVW1"
        bytes 4-7   N, the number of points (unsigned, little-endian)
        then N records of 5 bytes, point 0 first (the start of the track):
            byte 0  first value  (signed byte) - the stroke's one end, at -value / 127 * 0.9
            byte 1  second value (signed byte)    of the half height from the centre line
            bytes 2-4  red, green, blue of the point

    These are the values of the waveform cache file after its points are merged, so the page
    draws what the booth draws. Tracks of more than maxPoints points are thinned to maxPoints
    evenly spaced points (about 1.9 hours at 150 points a second keep every point). */
std::string compactWaveform (const WaveformGeometry& geometry);

constexpr int maxCompactPoints = 1 << 20;

} // namespace overlay
