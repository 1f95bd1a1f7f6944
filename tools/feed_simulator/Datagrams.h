#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

/** The live values of one deck, as carried by a type-1 datagram. */
struct DeckStateValues
{
    int deck = 0;
    int beat = 0;         // 1-4
    double pitch = 0;     // percent
    double position = 0;  // seconds into the track
    double position2 = 0; // beats into the track
    double normalizedPosition = 0;
    double bpm = 0;    // effective tempo (pitch applied)
    double length = 0; // seconds
    float eqLow = 0, eqMid = 0, eqHigh = 0;
};

struct TrackMetaValues
{
    int deck = 0;
    std::string title, artist, album, filePath;
};

/** Type 1: the byte 1, then a map "Deck", "Beat", "Pitch", "Position", "Position2",
    "NormalizedPosition", "BPM", "Length" (64-bit floats), "EQLow", "EQMid", "EQHigh"
    (32-bit floats). */
Bytes encodeDeckState (const DeckStateValues& values);

/** Type 2: the byte 2, then a map "Deck", "Title", "Artist", "Album", "FilePath". */
Bytes encodeTrackMeta (const TrackMetaValues& values);

/** The payload a type-5 transfer reassembles to: a map "Hash" (bin, the identifier) and
    "Data" (bin, the waveform file). */
Bytes encodeWaveformPayload (const std::string& id, const Bytes& waveformFile);

/** Type-5 datagrams carrying `payload` in chunks of at most `chunkSize` bytes: the byte 5, then a
    map "Type" "waveform", "Hash" (bin), "Total", "Order", "Data" (bin). */
std::vector<Bytes> encodeWaveformChunks (const std::string& id, const Bytes& payload,
                                         int chunkSize);

/** Type-3 datagrams carrying `payload` (the waveform file itself): the byte 3, the identifier in
    a zero-padded 32-byte field, the total size (64-bit LE), the chunk index (32-bit LE), data. */
std::vector<Bytes> encodeLargeChunks (const std::string& id, const Bytes& payload, int chunkSize);
