#pragma once

// Reading the records of the deck feed simulator (--beat-log) and of link_test_peer, both with
// times in microseconds on CLOCK_MONOTONIC_RAW, and measuring beats against each other.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <time.h>
#include <vector>

namespace zvtest
{
inline int64_t monotonicRawMicros()
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC_RAW, &ts);
    return (int64_t) ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

/** One line of either record: a kind, and up to three numbers after the time. */
struct LogLine
{
    juce::String kind;
    int deck = 0; // simulator lines only
    int64_t micros = 0;
    double a = 0, b = 0;
};

/** The simulator's lines are "kind deck time ...", the peer's "kind time ...". */
inline std::vector<LogLine> readLog (const juce::File& file, bool withDeck)
{
    std::vector<LogLine> lines;
    juce::StringArray text;
    text.addLines (file.loadFileAsString());
    for (const auto& t : text)
    {
        const auto f = juce::StringArray::fromTokens (t, " ", {});
        if (f.size() < 2)
            continue;
        LogLine l;
        int i = 0;
        l.kind = f[i++];
        if (withDeck)
            l.deck = f[i++].getIntValue();
        l.micros = f[i++].getLargeIntValue();
        l.a = f[i].isNotEmpty() ? f[i].getDoubleValue() : 0.0;
        ++i;
        l.b = f[i].isNotEmpty() ? f[i].getDoubleValue() : 0.0;
        lines.push_back (l);
    }
    return lines;
}

/** The true beats of one deck: time, beat in bar (1-4), tempo. */
struct TrueBeat
{
    int64_t micros;
    int beat;
    double bpm;
};

inline std::vector<TrueBeat> trueBeats (const std::vector<LogLine>& simulator, int deck)
{
    std::vector<TrueBeat> beats;
    for (const auto& l : simulator)
        if (l.kind == "beat" && l.deck == deck)
            beats.push_back ({ l.micros, (int) l.a, l.b });
    return beats;
}

/** The true beat nearest to `micros` (the list must not be empty). */
inline const TrueBeat& nearestBeat (const std::vector<TrueBeat>& beats, int64_t micros)
{
    auto it = std::lower_bound (beats.begin(), beats.end(), micros,
                                [] (const TrueBeat& b, int64_t t) { return b.micros < t; });
    if (it == beats.end())
        return beats.back();
    if (it != beats.begin() && micros - std::prev (it)->micros < it->micros - micros)
        return *std::prev (it);
    return *it;
}

/** Median and 95th percentile of the absolute values, in milliseconds. */
struct ErrorSummary
{
    size_t count = 0;
    double medianMs = 0, p95Ms = 0;
};

inline ErrorSummary summarise (std::vector<int64_t> errors)
{
    ErrorSummary s;
    s.count = errors.size();
    if (errors.empty())
        return s;
    for (auto& e : errors)
        e = std::abs (e);
    std::sort (errors.begin(), errors.end());
    s.medianMs = (double) errors[errors.size() / 2] / 1000.0;
    s.p95Ms = (double) errors[std::min (errors.size() - 1, errors.size() * 95 / 100)] / 1000.0;
    return s;
}
} // namespace zvtest
