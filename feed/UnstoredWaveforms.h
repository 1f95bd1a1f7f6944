#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

/** Waveforms that arrived but could not be stored as cache files (something that is not ours
    sits under the name, the folder cannot be written, the disk is full): kept in memory for the
    session so that the track is still drawn and not asked for again all night.

    Bounded: the oldest go first once more than `maxWaveforms` or `maxBytes` are held; the feed
    asks again for a deck's waveform once it is gone, so the decks on air keep theirs.

    Threads: the receiver's cache worker adds, the waveform loader and the cache worker look up;
    every call holds one lock, only to copy a pointer in or out (the bytes are shared, never
    copied under it). One instance per process (getInstance), as the cache folder is. */
class UnstoredWaveforms
{
public:
    using Bytes = std::shared_ptr<const std::vector<juce::uint8>>;

    static constexpr size_t maxWaveforms = 8;
    static constexpr size_t maxBytes = 128u * 1024 * 1024;
    static constexpr size_t maxReported = 1000;

    static UnstoredWaveforms& getInstance();

    /** Keeps the cache-file bytes of `id` (replacing an older copy). */
    void add (const std::string& id, Bytes bytes);

    /** The bytes kept for `id`, or nullptr. */
    Bytes find (const std::string& id) const;

    bool contains (const std::string& id) const { return find (id) != nullptr; }

    /** True the first time it is asked about `id` in this session (for the first `maxReported`
        identifiers): a reason is said once. */
    bool firstReportFor (const std::string& id);

    /** Forgets everything (tests start clean). */
    void clear();

private:
    struct Held
    {
        std::string id;
        Bytes bytes;
    };

    mutable std::mutex lock;
    std::deque<Held> held; // oldest first
    size_t heldBytes = 0;
    std::set<std::string> reported;
};
