#include "WaveformGeometry.h"

#include "waveform/WaveformCacheFile.h"

#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr juce::int64 headerSize = 24;
constexpr juce::int64 int32Max = std::numeric_limits<juce::int32>::max();

juce::int32 readLittleEndian32 (const unsigned char* p)
{
    return (juce::int32) ((juce::uint32) p[0] | ((juce::uint32) p[1] << 8)
                          | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24));
}

// A sample value v is drawn at y = (v / -127) * 0.9; there are only 256 values, so the
// results are computed once with exactly that single-precision expression.
const std::array<float, 256>& sampleToY()
{
    static const auto table = []
    {
        std::array<float, 256> t {};
        for (int v = -128; v <= 127; ++v)
            t[(size_t) (juce::uint8) (juce::int8) v] = ((float) v / -127.0f) * 0.9f;
        return t;
    }();
    return table;
}

const std::array<float, 256>& byteToUnit()
{
    static const auto table = []
    {
        std::array<float, 256> t {};
        for (int c = 0; c < 256; ++c)
            t[(size_t) c] = (float) c / 255.0f;
        return t;
    }();
    return table;
}
/** Averages each run of S sample pairs into one pair, in place (pair k lands at bytes 2k, 2k + 1,
    never ahead of what is still to be read). Sums are exact and divisions truncate toward
    zero. Division dominates a load, so the usual powers of two get loops the compiler can
    unroll and divide by constants. |sum| <= 128 * S, so 32-bit sums are exact up to S = 2^24;
    beyond that 64-bit sums are used. */
template<typename Sum, int fixedS>
void reducePairs (juce::int8* pairs, juce::int32 pointCount, juce::int32 runtimeS)
{
    const juce::int32 samplesPerPoint = fixedS > 0 ? fixedS : runtimeS;
    const juce::int8* in = pairs;

    for (juce::int32 k = 0; k < pointCount; ++k)
    {
        Sum first = 0, second = 0;
        for (juce::int32 s = 0; s < samplesPerPoint; ++s)
        {
            first += in[2 * s];
            second += in[2 * s + 1];
        }
        in += 2 * (size_t) samplesPerPoint;
        pairs[2 * k] = (juce::int8) (first / (Sum) samplesPerPoint);
        pairs[2 * k + 1] = (juce::int8) (second / (Sum) samplesPerPoint);
    }
}

void reducePairs (juce::int8* pairs, juce::int32 pointCount, juce::int32 samplesPerPoint)
{
    switch (samplesPerPoint)
    {
        case 1:
            return;
        case 2:
            return reducePairs<juce::int32, 2> (pairs, pointCount, 2);
        case 4:
            return reducePairs<juce::int32, 4> (pairs, pointCount, 4);
        case 8:
            return reducePairs<juce::int32, 8> (pairs, pointCount, 8);
        default:
            break;
    }

    if (samplesPerPoint <= (1 << 24))
        reducePairs<juce::int32, 0> (pairs, pointCount, samplesPerPoint);
    else
        reducePairs<juce::int64, 0> (pairs, pointCount, samplesPerPoint);
}

/** Files longer than maxDrawnPoints are merged down to exactly that many points: point j of the
    result averages points floor (j * N / M) to floor ((j + 1) * N / M) - 1 of the file (first
    values, second values and colour components each, truncating toward zero; a point beyond the
    colour table counts as lime green). Returns the number of points left; when it is below N the
    merged pairs are in the first 2 * M bytes of `pairs` and the merged colours (every point
    coloured) in `merged`. */
juce::int32 mergeNeighbours (juce::int8* pairs, juce::int32 pointCount,
                             const unsigned char* colours, juce::int64 colourCount,
                             std::vector<unsigned char>& merged)
{
    constexpr juce::int64 target = WaveformGeometry::maxDrawnPoints;
    if (pointCount <= target)
        return pointCount;

    merged.resize ((size_t) target * 3);
    const juce::int8* in = pairs;

    for (juce::int64 j = 0; j < target; ++j)
    {
        const auto from = j * pointCount / target, to = (j + 1) * pointCount / target;
        juce::int32 first = 0, second = 0, r = 0, g = 0, b = 0;
        for (auto k = from; k < to; ++k)
        {
            first += in[2 * k];
            second += in[2 * k + 1];
            if (k < colourCount)
            {
                r += colours[3 * k];
                g += colours[3 * k + 1];
                b += colours[3 * k + 2];
            }
            else
            {
                g += 255;
            }
        }

        // Point j lands at bytes 2j, 2j + 1, never ahead of `from`, so merging in place is safe.
        const auto count = (juce::int32) (to - from);
        pairs[2 * j] = (juce::int8) (first / count);
        pairs[2 * j + 1] = (juce::int8) (second / count);
        merged[(size_t) (3 * j)] = (unsigned char) (r / count);
        merged[(size_t) (3 * j + 1)] = (unsigned char) (g / count);
        merged[(size_t) (3 * j + 2)] = (unsigned char) (b / count);
    }

    return (juce::int32) target;
}
} // namespace

struct Header
{
    juce::int32 samplesPerPoint = 0, pointCount = 0;
    juce::int64 pairBytes = 0;
};

/** Reads the six header words at the stream's start and checks them against the file's size:
    true when they describe at least two points of at least one sample pair each, all of whose
    pairs are in the file. Everything that can make a load fail, short of a failing read. */
static bool readHeader (juce::InputStream& in, juce::int64 fileSize, Header& out)
{
    if (fileSize < headerSize)
        return false;

    // The six header words; a word the read does not fully deliver counts as 0.
    unsigned char header[headerSize];
    const auto headerBytes = in.read (header, (int) headerSize);
    out.samplesPerPoint = headerBytes >= 8 ? readLittleEndian32 (header + 4) : 0;
    out.pointCount = headerBytes >= 24 ? readLittleEndian32 (header + 20) : 0;

    if (out.pointCount < 2 || out.samplesPerPoint < 1)
        return false;

    // 2 * S * N must fit in a signed 32-bit size; a larger header is rejected like a short file.
    // Checking it against the file's size first also keeps a corrupt header from allocating
    // more memory than the file could ever fill.
    out.pairBytes = (juce::int64) 2 * out.samplesPerPoint * out.pointCount;
    return out.pairBytes <= int32Max && headerSize + out.pairBytes <= fileSize;
}

/** The load itself, from a stream over a whole cache file (on disk or in memory); `geometry`
    has been reset. */
static bool loadFromStream (juce::InputStream& in, WaveformGeometry& geometry)
{
    const auto fileSize = in.getTotalLength();
    Header h;
    if (! readHeader (in, fileSize, h))
        return false;

    const auto samplesPerPoint = h.samplesPerPoint, pointCount = h.pointCount;
    const auto pairBytes = h.pairBytes;

    // One read for the sample pairs and, when present, the colour section up to the last colour
    // that can be used (colours beyond point N - 1 are never read).
    const auto tailInFile = fileSize - headerSize - pairBytes;
    const auto tailWanted = juce::jmin (tailInFile, (juce::int64) 8 + (juce::int64) 3 * pointCount,
                                        int32Max - pairBytes);
    const auto bodyBytes = (size_t) (pairBytes + tailWanted);

    juce::HeapBlock<char> body (bodyBytes);
    const auto delivered = (juce::int64) in.read (body.get(), (int) bodyBytes);
    if (delivered < pairBytes)
        return false;

    // Colour table: "CLRS", a count, then count RGB triples. Anything wrong in it only leaves the
    // table empty, so every point is drawn lime green.
    const auto* tail = reinterpret_cast<const unsigned char*> (body.get()) + pairBytes;
    const auto tailDelivered = delivered - pairBytes;
    const unsigned char* colours = nullptr;
    juce::int64 colourCount = 0;

    if (tailDelivered >= 4 && std::memcmp (tail, "CLRS", 4) == 0)
    {
        const juce::int64 count = tailDelivered >= 8 ? readLittleEndian32 (tail + 4) : 0;
        const auto colourBytes = 3 * count;
        const auto usable = juce::jmin (count, (juce::int64) pointCount);

        if (count >= 0 && colourBytes <= int32Max
            && fileSize - headerSize - pairBytes - 8 >= colourBytes // all of them are in the file
            && tailDelivered >= 8 + 3 * usable)
        {
            colours = tail + 8;
            colourCount = usable;
        }
    }

    const auto& yOf = sampleToY();
    const auto& unit = byteToUnit();
    auto* pairs = reinterpret_cast<juce::int8*> (body.get());

    // Colours were located above; reducing in place only rewrites the bytes before them.
    reducePairs (pairs, pointCount, samplesPerPoint);

    std::vector<unsigned char> mergedColours;
    const auto drawnPoints =
        mergeNeighbours (pairs, pointCount, colours, colourCount, mergedColours);
    if (drawnPoints != pointCount)
    {
        colours = mergedColours.data();
        colourCount = drawnPoints;
    }

    const auto lastIndex = (float) (drawnPoints - 1);

    geometry.vertices.resize ((size_t) drawnPoints * 12);
    float* out = geometry.vertices.data();

    for (juce::int32 k = 0; k < drawnPoints; ++k)
    {
        const auto first = pairs[2 * k], second = pairs[2 * k + 1];

        float r = 0.0f, g = 1.0f, b = 0.0f; // lime green unless the table colours this point
        if (k < colourCount)
        {
            r = unit[colours[3 * k]];
            g = unit[colours[3 * k + 1]];
            b = unit[colours[3 * k + 2]];
        }

        const float x = (float) (2 * k) / lastIndex - 1.0f;

        out[0] = x;
        out[1] = yOf[(juce::uint8) first];
        out[2] = r;
        out[3] = g;
        out[4] = b;
        out[5] = 1.0f;
        out[6] = x;
        out[7] = yOf[(juce::uint8) second];
        out[8] = r;
        out[9] = g;
        out[10] = b;
        out[11] = 1.0f;
        out += 12;
    }

    geometry.pointCount = drawnPoints;
    geometry.valid = true;
    return true;
}

bool loadWaveformGeometryFromFile (const juce::File& file, WaveformGeometry& geometry)
{
    geometry.reset();

    auto in = openCacheEntry (file); // regular files only: a FIFO must not hold the reader
    return in != nullptr && loadFromStream (*in, geometry);
}

bool isReadableWaveformFile (const juce::File& file)
{
    auto in = openCacheEntry (file);
    Header header;
    return in != nullptr && readHeader (*in, in->getTotalLength(), header);
}

bool isReadableWaveform (const void* bytes, size_t size)
{
    if (bytes == nullptr)
        return false;

    juce::MemoryInputStream in (bytes, size, false);
    Header header;
    return readHeader (in, (juce::int64) size, header);
}

bool loadWaveformGeometry (const void* bytes, size_t size, WaveformGeometry& geometry)
{
    geometry.reset();
    if (bytes == nullptr && size > 0)
        return false;

    juce::MemoryInputStream in (bytes, size, false); // reads in place, copies nothing
    return loadFromStream (in, geometry);
}

bool loadWaveformGeometry (const juce::String& id, WaveformGeometry& geometry, float)
{
    if (! isPlainWaveformId (id))
    {
        geometry.reset();
        return false;
    }

    return loadWaveformGeometryFromFile (getWaveformCacheFile (id), geometry);
}

bool loadWaveformGeometry (const WaveformIds& ids, WaveformGeometry& geometry, float)
{
    if (! isPlainWaveformId (ids.primary))
    {
        geometry.reset();
        return false;
    }

    // The file that loads wins: a broken file under one name must not hide a good one under the
    // other (senders disagree on the name of a non-ASCII title).
    if (loadWaveformGeometry (ids.primary, geometry))
        return true;
    return ids.hasAlternative() && loadWaveformGeometry (ids.alternative, geometry);
}
