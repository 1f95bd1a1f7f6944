#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

/** One scan of a device type's output list, off the message thread.

    A scan waits for the audio system: for JACK it opens a client, and a server that answers
    slowly (or not at all: stopped, swapping) holds it for as long as it likes. So the scan runs
    on a thread of its own, and its result reaches the message thread as one hand-over: the
    names found (const from then on) and the type object that found them (AudioDeviceTypes:
    handed to the manager only with a device opened from it).

    The owner never waits for the thread: deleting the scan while it runs returns at once, and
    its result is then dropped on arrival (the thread ends by itself when the audio system
    answers). A thread that cannot be started, or a scan that throws, gives an empty result.

    Threads: construction, deletion, `isPending` and `onDone` on the message thread; `scanner`
    on the scan's thread. */
class DeviceListScan
{
public:
    /** What the scan found. Empty names: nothing found (or no such type); `type` is then null. */
    struct Result
    {
        juce::String typeName;
        juce::StringArray outputNames;
        std::unique_ptr<juce::AudioIODeviceType> type;
    };

    /** [scan thread] A new type object named `typeName`, scanned, or null. */
    using Scanner = std::function<std::unique_ptr<juce::AudioIODeviceType> (const juce::String& typeName)>;

    /** Starts scanning `typeName` at once; `onDone` gets the result on the message thread,
        unless this object was deleted first. */
    DeviceListScan (const juce::String& typeName, std::function<void (Result)> onDone,
                    Scanner scanner = defaultScanner());
    ~DeviceListScan();

    /** True until the result has been handed to `onDone`. */
    bool isPending() const { return pending; }

    /** The scanner of `AudioDeviceTypes::scan`. */
    static Scanner defaultScanner();

    /** Scan threads that have not yet ended, of every scan of this process (any thread). */
    static int threadsRunning();

private:
    struct Link;
    void finished (Result);

    std::shared_ptr<Link> link;
    std::function<void (Result)> onDone;
    bool pending = true;

    JUCE_DECLARE_NON_COPYABLE (DeviceListScan)
};
