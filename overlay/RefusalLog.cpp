/*
 * Counts refused requests by status and writes at most one summary line to the event log per
 * `spacingMs`.
 */
#include "RefusalLog.h"

#include "log/EventLog.h"

namespace overlay
{
void RefusalLog::refused (int status, juce::uint32 nowMs)
{
    juce::String line;
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++pending[status];
        // Unsigned subtraction survives the counter wrapping: with last 4294967000 and now 200,
        // the difference is 496 ms. The request is counted before this return, so it appears in
        // the next line.
        if (anyWritten && nowMs - lastWrittenMs < spacingMs)
            return;

        juce::uint64 total = 0;
        juce::StringArray byStatus;
        for (const auto& [code, count] : pending)
        {
            total += count;
            byStatus.add (juce::String (code) + ": " + juce::String (count));
        }
        // One refusal gives "Refused a request (403: 1)"; five give "5 requests refused since the
        // last report (403: 3, 404: 2)".
        line = total == 1 ? "Refused a request (" + byStatus.joinIntoString (", ") + ")"
                          : juce::String (total) + " requests refused since the last report ("
                                + byStatus.joinIntoString (", ") + ")";
        pending.clear();
        anyWritten = true;
        lastWrittenMs = nowMs;
    }
    // Written outside the lock, so the log's I/O never holds up other request threads.
    eventlog::write ("overlay", line);
}
} // namespace overlay
