#include "DeviceListScan.h"

#include "AudioDeviceTypes.h"
#include "AudioScanScope.h"
#include "log/EventLog.h"

#include <atomic>
#include <exception>
#include <thread>

namespace
{
std::atomic<int> runningThreads { 0 };
}

/** What the scan's thread and its owner share: the owner, while it lives. Read and cleared on
    the message thread only (the thread never reads it; it posts the result there). */
struct DeviceListScan::Link
{
    DeviceListScan* owner = nullptr;
};

DeviceListScan::DeviceListScan (const juce::String& typeName, std::function<void (Result)> done,
                                Scanner scanner)
    : link (std::make_shared<Link>())
    , onDone (std::move (done))
{
    link->owner = this;

    // Hands the result to the message thread, where the owner is looked for.
    auto deliver = [shared = link] (Result result)
    {
        auto held = std::make_shared<Result> (std::move (result));
        juce::MessageManager::callAsync (
            [shared, held]
            {
                if (shared->owner != nullptr)
                    shared->owner->finished (std::move (*held));
            });
    };

    ++runningThreads;
    try
    {
        // Detached: the owner never waits for an audio system that does not answer.
        std::thread (
            [typeName, scanner = std::move (scanner), deliver]
            {
                juce::Thread::setCurrentThreadName ("Audio device scan");
                const AudioScanScope scope;
                Result result;
                result.typeName = typeName;
                try
                {
                    if (scanner)
                        result.type = scanner (typeName);
                    if (result.type != nullptr)
                        result.outputNames = result.type->getDeviceNames (false);
                    if (result.outputNames.isEmpty())
                        result.type.reset();
                }
                catch (const std::exception& e)
                {
                    eventlog::report ("audio", "Audio device scan: " + juce::String (e.what()));
                    result.type.reset();
                    result.outputNames.clear();
                }
                catch (...)
                {
                    eventlog::report ("audio", "Audio device scan failed");
                    result.type.reset();
                    result.outputNames.clear();
                }
                deliver (std::move (result));
                --runningThreads;
            })
            .detach();
    }
    catch (const std::exception& e)
    {
        --runningThreads;
        eventlog::report ("audio", "Could not start the audio device scan: " + juce::String (e.what()));
        Result nothing;
        nothing.typeName = typeName;
        deliver (std::move (nothing));
    }
}

DeviceListScan::~DeviceListScan()
{
    link->owner = nullptr;
}

void DeviceListScan::finished (Result result)
{
    pending = false;
    if (onDone)
        onDone (std::move (result));
}

DeviceListScan::Scanner DeviceListScan::defaultScanner()
{
    return [] (const juce::String& typeName) { return AudioDeviceTypes::scan (typeName); };
}

int DeviceListScan::threadsRunning()
{
    return runningThreads.load();
}
