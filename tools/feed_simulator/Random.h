#pragma once

#include <cstdint>
#include <string>

/** A small deterministic generator (SplitMix64). The standard library's distributions differ
    between implementations, so every number the simulator derives from its seed goes through
    this class: the same seed gives the same waveform files on every machine. */
class Random
{
public:
    explicit Random (std::uint64_t seed)
        : state (seed)
    {
    }

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    /** Uniform in [0, 1), from the top 53 bits. */
    double unit() { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }

    double between (double low, double high) { return low + (high - low) * unit(); }

    /** Uniform integer in [0, count); count must be above 0. */
    std::uint32_t below (std::uint32_t count) { return (std::uint32_t) (next() % count); }

    bool chance (double probability) { return probability > 0.0 && unit() < probability; }

    /** A seed for an independent stream named by `text` (FNV-1a of the text mixed in). */
    static std::uint64_t derive (std::uint64_t seed, const std::string& text)
    {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char c : text)
            h = (h ^ c) * 0x100000001b3ull;
        return Random (seed ^ h).next();
    }

private:
    std::uint64_t state;
};
