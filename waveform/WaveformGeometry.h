#pragma once

#include "feed/WaveformId.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Vertex geometry of one cached waveform: two vertices per drawn point, six floats each
    (x, y in normalised device coordinates; red, green, blue, alpha in 0..1). Drawn as
    independent line segments, the two vertices of a point make one vertical stroke.

    Layout shared with the GL code: 24 bytes per vertex; bytes 0-7 feed attribute 0
    ("position"), bytes 8-23 feed attribute 1 ("colour"). */
struct WaveformGeometry
{
    static constexpr int floatsPerVertex = 6;
    static constexpr int bytesPerVertex = floatsPerVertex * (int) sizeof (float);

    /** Longer files (about 7 hours at 150 points per second) are merged down to this many points
        by averaging neighbours, so one track's geometry stays under 200 MB (48 bytes a point). */
    static constexpr juce::int32 maxDrawnPoints = 4000000;

    std::vector<float> vertices;
    juce::int32 pointCount = 0; // N (at most maxDrawnPoints); 0 when nothing was read
    bool valid = false;         // built from a file

    /** Empties the geometry; the vertex storage is kept for reuse. */
    void reset()
    {
        vertices.clear();
        pointCount = 0;
        valid = false;
    }

    int getVertexCount() const { return (int) (vertices.size() / (size_t) floatsPerVertex); }
};

/** What a waveform view keeps about the waveform it has loaded (the view owns the vertices). */
struct WaveformData
{
    juce::int32 pointCount = 0; // N of the loaded file, 0 before the first load
};

/** Reads the cache file of `id` into `geometry` and returns true on success (a file of more than
    maxDrawnPoints points gives maxDrawnPoints merged points). The geometry is reset first, so after a false result it is empty. Identifiers that are not plain waveform
    identifiers (32 lower-case hex digits) fail without touching the file system, so no
    identifier can name a file outside the cache folder. The float parameter has no effect.
    Keeps no state: may run on any thread (here the loader's worker thread, never the
    message thread: a file may take long to read). */
bool loadWaveformGeometry (const juce::String& id, WaveformGeometry& geometry, float unused = 0.0f);

/** Same for a deck's waveform cached under either of its names: the primary name's file when it
    loads, else the alternative's. */
bool loadWaveformGeometry (const WaveformIds& ids, WaveformGeometry& geometry, float unused = 0.0f);

/** Reads any file in the cache file format (the work behind the two loaders above). */
bool loadWaveformGeometryFromFile (const juce::File& file, WaveformGeometry& geometry);

/** True when `file` is a regular file that loads as a waveform (short of a failing read): its
    header describes at least two points and all their sample pairs are in the file. Reads only
    the header, so it is cheap to ask often; a file that is not readable counts as missing, and
    anything that is not a regular file (a FIFO, a folder) is never opened (openCacheEntry). */
bool isReadableWaveformFile (const juce::File& file);

/** The same for the `size` bytes of a whole cache file in memory. */
bool isReadableWaveform (const void* bytes, size_t size);

/** The same load from the `size` bytes of a whole cache file in memory. The file loader and this
    one run the same reader (over a file stream or over the bytes in place), so what holds for
    one holds for the other; this one touches no file. */
bool loadWaveformGeometry (const void* bytes, size_t size, WaveformGeometry& geometry);
