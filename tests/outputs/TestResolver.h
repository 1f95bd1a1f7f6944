#pragma once

#include "outputs/HostResolver.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zvtest
{
/** A resolver that answers from `answers` (one per call, the last one repeated), optionally
    holding every lookup until `release()`. Shared, because a lookup thread may outlive a test's
    sender. */
struct TestResolver
{
    struct Shared
    {
        std::mutex lock;
        std::condition_variable changed;
        bool gated = false;
        juce::StringArray answers { "127.0.0.1" };
        juce::StringArray hostsAsked;
        int inside = 0;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    HostResolver seam() const
    {
        return [s = shared] (const juce::String& host)
        {
            std::unique_lock<std::mutex> guard (s->lock);
            const int call = s->hostsAsked.size();
            s->hostsAsked.add (host);
            ++s->inside;
            s->changed.notify_all();
            s->changed.wait (guard, [&] { return ! s->gated; });
            --s->inside;
            s->changed.notify_all();
            return s->answers[juce::jmin (call, s->answers.size() - 1)];
        };
    }

    /** Holds every lookup until `release`. */
    void gate()
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->gated = true;
    }

    void release()
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->gated = false;
        shared->changed.notify_all();
    }

    bool waitUntilInside (int count)
    {
        std::unique_lock<std::mutex> guard (shared->lock);
        return shared->changed.wait_for (guard, std::chrono::seconds (20),
                                         [&] { return shared->inside == count; });
    }

    int inside() const
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        return shared->inside;
    }

    juce::StringArray hostsAsked() const
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        return shared->hostsAsked;
    }

    void answer (const juce::StringArray& answers)
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->answers = answers;
    }

    ~TestResolver() { release(); }
};
} // namespace zvtest
