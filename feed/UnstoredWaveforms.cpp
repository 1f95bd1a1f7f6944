#include "UnstoredWaveforms.h"

#include <algorithm>

UnstoredWaveforms& UnstoredWaveforms::getInstance()
{
    static UnstoredWaveforms instance;
    return instance;
}

void UnstoredWaveforms::add (const std::string& id, Bytes bytes)
{
    if (bytes == nullptr || bytes->size() > maxBytes)
        return;

    const std::lock_guard<std::mutex> guard (lock);
    const auto same =
        std::find_if (held.begin(), held.end(), [&] (const Held& h) { return h.id == id; });
    if (same != held.end())
    {
        heldBytes -= same->bytes->size();
        held.erase (same);
    }

    heldBytes += bytes->size();
    held.push_back ({ id, std::move (bytes) });

    while (held.size() > maxWaveforms || heldBytes > maxBytes)
    {
        heldBytes -= held.front().bytes->size();
        held.pop_front();
    }
}

UnstoredWaveforms::Bytes UnstoredWaveforms::find (const std::string& id) const
{
    const std::lock_guard<std::mutex> guard (lock);
    for (const auto& h : held)
        if (h.id == id)
            return h.bytes;
    return nullptr;
}

bool UnstoredWaveforms::firstReportFor (const std::string& id)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (reported.size() >= maxReported) // a sender that invents names gets no more lines
        return false;
    return reported.insert (id).second;
}

void UnstoredWaveforms::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    held.clear();
    heldBytes = 0;
    reported.clear();
}
