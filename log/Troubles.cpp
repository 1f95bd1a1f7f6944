#include "Troubles.h"

#include "log/EventLog.h"

#include <mutex>

namespace
{
struct Trouble
{
    std::string part;
    juce::String text;
};

struct Registry
{
    std::mutex lock;
    std::vector<Trouble> list; // in the order they were raised
};

Registry& registry()
{
    static auto* instance = new Registry(); // outlives every thread that may still raise one
    return *instance;
}
} // namespace

namespace troubles
{
void raise (const char* part, const juce::String& text)
{
    auto& r = registry();
    {
        const std::lock_guard<std::mutex> guard (r.lock);
        bool found = false;
        for (auto& t : r.list)
            if (t.part == part)
            {
                if (t.text == text)
                    return;
                t.text = text;
                found = true;
            }
        if (! found)
            r.list.push_back ({ part, text });
    }
    eventlog::write (part, "Trouble: " + text);
}

void clear (const char* part)
{
    auto& r = registry();
    juce::String text;
    {
        const std::lock_guard<std::mutex> guard (r.lock);
        for (auto it = r.list.begin(); it != r.list.end(); ++it)
            if (it->part == part)
            {
                text = it->text;
                r.list.erase (it);
                break;
            }
    }
    if (text.isNotEmpty())
        eventlog::write (part, "Recovered: " + text);
}

std::vector<juce::String> current()
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    std::vector<juce::String> texts;
    for (const auto& t : r.list)
        texts.push_back (t.text);
    return texts;
}

juce::String summary()
{
    return summarise (current());
}

juce::String summarise (const std::vector<juce::String>& texts)
{
    if (texts.empty())
        return {};
    if (texts.size() == 1)
        return texts.front();
    return texts.front() + " +" + juce::String ((int) texts.size() - 1) + " more";
}
} // namespace troubles
