#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

/** What a latency benchmark reports from its samples (microseconds): how many arrived, how many
    timed out, the median, the 99th percentile and the mean. */
struct LatencySummary
{
    size_t count = 0, timeouts = 0;
    double p50 = 0, p99 = 0, mean = 0;
};

inline LatencySummary summarise (std::vector<double> micros, size_t timeouts)
{
    LatencySummary s;
    s.timeouts = timeouts;
    s.count = micros.size();
    if (micros.empty())
        return s;
    std::sort (micros.begin(), micros.end());
    const auto at = [&] (double q) {
        return micros[std::min (micros.size() - 1,
                                (size_t) (q * (double) (micros.size() - 1) + 0.5))];
    };
    s.p50 = at (0.50);
    s.p99 = at (0.99);
    double sum = 0;
    for (auto m : micros)
        sum += m;
    s.mean = sum / (double) micros.size();
    return s;
}
