#include "JackMessages.h"
#include "log/EventLog.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace JackMessages
{
namespace
{
std::atomic<int> quietScopes { 0 };
std::atomic<int> dropped { 0 };

// Called by libjack on whichever thread the message arises.
void route (const char* message)
{
    if (quietScopes.load() > 0)
    {
        ++dropped;
        return;
    }
    std::fprintf (stderr, "%s\n", message); // what libjack's own default does
    eventlog::write ("audio", "JACK: " + juce::String::fromUTF8 (message));
}
} // namespace

void install()
{
    static std::once_flag once;
    std::call_once (once,
                    []
                    {
                        // The same library the audio device layer opens; it stays loaded.
                        void* jack = dlopen ("libjack.so.0", RTLD_LAZY);
                        if (jack == nullptr)
                            jack = dlopen ("libjack.so", RTLD_LAZY);
                        if (jack == nullptr)
                            return;

                        using Setter = void (*) (void (*) (const char*));
                        for (auto* name : { "jack_set_error_function", "jack_set_info_function" })
                            if (auto setter = reinterpret_cast<Setter> (dlsym (jack, name)))
                                setter (route);
                    });
}

ScopedQuiet::ScopedQuiet()
{
    ++quietScopes;
}

ScopedQuiet::~ScopedQuiet()
{
    --quietScopes;
}

int droppedCount()
{
    return dropped.load();
}
} // namespace JackMessages
