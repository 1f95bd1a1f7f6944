#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

/** Live playback values of one deck, as the sender last reported them. */
struct Deck
{
    double pitch = 0.0;
    double position = 0.0; // non-finite values are stored as 0
    double position2 = 0.0;
    double normalizedPosition = 0.0; // non-finite values are stored as 0
    double bpm = 0.0;                // non-finite values are stored as 0
    double length = 0.0;
    float eqLow = 0.0f;
    float eqMid = 0.0f;
    float eqHigh = 0.0f;
    int32_t deck = 0; // 1-4 once written, 0 before
    int32_t beat = 0;

    /** When the receiver took this record's datagram off the socket, in feed::monotonicMicros()
        (MonotonicClock.h); 0 before the first deck-state datagram. Not part of the datagram:
        the receiver stamps it, so motion between datagrams can be timed by arrival. */
    int64_t arrivalMicros = 0;
};

/** Metadata of the track loaded on one deck. Texts are the bytes as received (UTF-8). */
struct Meta
{
    int32_t deck = 0;
    std::string title;
    std::string artist;
    std::string album;
    std::string filePath;
};

/** The four records of one kind (deck n in element n - 1), shared between the receiver thread
    and the update tick.

    Thread contract: the receiver thread is the only writer (`write`), the update tick on the
    message thread the only reader (`readAll`). One mutex guards the array and is held only for
    the copy in or out, so the tick can never see a text while it is being replaced, and the
    receiver never waits for more than one copy of four records. */
template<typename Record>
class SharedRecords
{
public:
    static constexpr int size = 4;

    /** [receiver thread] Replaces element `index` (0-3) as a whole. */
    void write (int index, Record record)
    {
        std::lock_guard<std::mutex> guard (lock);
        records[(size_t) index] = std::move (record);
    }

    /** [message thread] Copies all four elements into `out`. Assignment reuses the strings'
        storage in `out`, so a tick that reads into the same array does not allocate. */
    void readAll (std::array<Record, size>& out) const
    {
        std::lock_guard<std::mutex> guard (lock);
        out = records;
    }

    /** Copy of one element (convenience for tests and the receiver's own request pass). */
    Record read (int index) const
    {
        std::lock_guard<std::mutex> guard (lock);
        return records[(size_t) index];
    }

private:
    mutable std::mutex lock;
    std::array<Record, size> records {};
};

using DeckRecords = SharedRecords<Deck>;
using MetaRecords = SharedRecords<Meta>;
using DeckRecordsPtr = std::shared_ptr<DeckRecords>;
using MetaRecordsPtr = std::shared_ptr<MetaRecords>;
