#include "AudioDeviceWatcher.h"
#include "log/EventLog.h"

#include "AudioDeviceTypes.h"
#include "AudioScanScope.h"
#include "JackMessages.h"
#include "OutputChannels.h"

#include <iostream>
#include <mutex>

namespace
{
juce::String outputNameOf (const juce::XmlElement& state)
{
    // The manager writes a shared name for devices that are input and output at once.
    const auto shared = state.getStringAttribute ("audioDeviceName");
    return shared.isNotEmpty() ? shared : state.getStringAttribute ("audioOutputDeviceName");
}

} // namespace

// The type object the real probe scanned with, when it listed the device and the device
// opened: kept for the probe thread, which hands it to the message thread when asked, so that
// no second client is opened to scan again (libjack invalidates a device's queued port work
// when another client of the process connects).
static thread_local std::unique_ptr<juce::AudioIODeviceType> lastScannedType;

//==============================================================================
/** Probes for one device at a time: at once when asked for a new one, then every interval.
    The message thread reads what it saw. */
class AudioDeviceWatcher::ProbeThread : private juce::Thread
{
public:
    ProbeThread (Probe p, int interval)
        : juce::Thread ("Audio device probe")
        , probe (std::move (p))
        , intervalMs (interval)
    {
        startThread();
    }

    ~ProbeThread() override
    {
        signalThreadShouldExit();
        wakeUp.signal();
        stopThread (10000); // a probe that hangs is given time; libjack gives up on its own
    }

    /** [message thread] What to look for; empty texts stop probing. */
    void lookFor (const juce::String& typeName, const juce::String& outputName)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (typeName == requestedType && outputName == requestedName)
                return;
            requestedType = typeName;
            requestedName = outputName;
            seen = false;
            ++requestGeneration;
        }
        wakeUp.signal();
    }

    /** [message thread] Whether the device asked for has been seen free since it was last
        taken. */
    bool takeSighting()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return std::exchange (seen, false);
    }

    /** [message thread] Asks for the device type object the probe scanned with, on the probe
        thread, the next time the device is seen free: the manager's own list lacks the device,
        and scanning it on the message thread would wait for the audio server (for JACK, it
        opens a client there). */
    void wantScannedType()
    {
        const std::lock_guard<std::mutex> guard (lock);
        scannedTypeWanted = true;
    }

    /** [message thread] The scanned type object of `typeName` that lists the device, once
        there is one. */
    std::unique_ptr<juce::AudioIODeviceType> takeScannedType (const juce::String& typeName)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (scannedType == nullptr || scannedType->getTypeName() != typeName)
            return {};
        return std::move (scannedType);
    }

    int probes() const { return probeCount.load(); }
    int busyProbes() const { return busyCount.load(); }

private:
    void run() override
    {
        const AudioScanScope scope;
        while (! threadShouldExit())
        {
            juce::String typeName, outputName;
            juce::uint64 generation;
            {
                const std::lock_guard<std::mutex> guard (lock);
                typeName = requestedType;
                outputName = requestedName;
                generation = requestGeneration;
            }

            if (typeName.isNotEmpty() || outputName.isNotEmpty())
            {
                // A probe that throws counts as not finding the device; the thread goes on.
                auto found = Availability::absent;
                try
                {
                    found = probe (typeName, outputName);
                }
                catch (const std::exception& e)
                {
                    eventlog::report ("audio", "Audio device probe: " + juce::String (e.what()));
                }
                catch (...)
                {
                    eventlog::report ("audio", "Audio device probe failed");
                }
                ++probeCount;
                if (found == Availability::busy)
                    ++busyCount;

                auto scanned = std::move (lastScannedType);
                if (found != Availability::free)
                    scanned.reset();

                const std::lock_guard<std::mutex> guard (lock);
                if (generation == requestGeneration)
                {
                    seen = found == Availability::free;
                    if (scanned != nullptr && scannedTypeWanted)
                    {
                        scannedType = std::move (scanned);
                        scannedTypeWanted = false;
                    }
                }
            }

            wakeUp.wait (intervalMs);
        }
    }

    const Probe probe;
    const int intervalMs;
    bool scannedTypeWanted = false;
    std::unique_ptr<juce::AudioIODeviceType> scannedType;
    juce::WaitableEvent wakeUp;
    std::mutex lock;
    juce::String requestedType, requestedName;
    juce::uint64 requestGeneration = 0;
    bool seen = false;
    std::atomic<int> probeCount { 0 }, busyCount { 0 };
};

//==============================================================================
AudioDeviceWatcher::AudioDeviceWatcher (juce::AudioDeviceManager& dm, int ins, int outs,
                                        Probe probe, int probeIntervalMs, int checkEveryMs)
    : deviceManager (dm)
    , inputChannels (ins)
    , outputChannels (outs)
    , probeThread (std::make_unique<ProbeThread> (std::move (probe), probeIntervalMs))
{
    check();
    if (checkEveryMs > 0)
        startTimer (checkEveryMs);
}

AudioDeviceWatcher::~AudioDeviceWatcher()
{
    stopTimer();
    probeThread.reset();
}

std::unique_ptr<juce::XmlElement> AudioDeviceWatcher::wantedState() const
{
    if (auto state = deviceManager.createStateXml())
        if (state->hasTagName ("DEVICESETUP"))
            return state;

    if (lastRunning != nullptr)
        return std::make_unique<juce::XmlElement> (*lastRunning);
    return {};
}

void AudioDeviceWatcher::check()
{
    const auto before = getStatusText();
    look();
    if (const auto after = getStatusText(); after != before)
        eventlog::write ("audio", after);
}

void AudioDeviceWatcher::look()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    bool running = device != nullptr && device->isOpen() && device->isPlaying();

    if (device != nullptr && ! running)
    {
        // A device whose server or hardware went away is of no more use, and must be gone
        // before anything probes: JUCE's JACK device still has work queued for its ports, and
        // libjack invalidates them once another client of this process tries to connect.
        JackMessages::ScopedQuiet quiet;
        deviceManager.closeAudioDevice();
        device = nullptr;
    }
    const auto setup = deviceManager.getAudioDeviceSetup();

    if (running && deviceManager.createStateXml() == nullptr)
    {
        // Opened as the default device: that is the one to bring back.
        lastRunning = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        lastRunning->setAttribute ("deviceType", device->getTypeName());
        lastRunning->setAttribute ("audioOutputDeviceName", setup.outputDeviceName);
        lastRunning->setAttribute ("audioInputDeviceName", setup.inputDeviceName);
    }

    const auto wanted = wantedState();
    if (wanted == nullptr)
    {
        state = running ? State::open : State::none;
        wantedType = running ? device->getTypeName() : juce::String();
        wantedName = running ? setup.outputDeviceName : juce::String();
        probeThread->lookFor ({}, {});
        return;
    }

    wantedType = wanted->getStringAttribute ("deviceType");
    wantedName = outputNameOf (*wanted);

    if (running && device->getTypeName() == wantedType && setup.outputDeviceName == wantedName)
    {
        state = State::open;
        probeThread->lookFor ({}, {});
        return;
    }

    state = State::missing;
    probeThread->lookFor (wantedType, wantedName);
    const bool mayRetry =
        ! lastReopenFailed
        || juce::Time::getMillisecondCounter() - lastReopenAt >= failedReopenRetryMs;
    if (probeThread->takeSighting() && mayRetry)
        reopen (*wanted, wantedType);
}

void AudioDeviceWatcher::reopen (const juce::XmlElement& wanted, const juce::String& typeName)
{
    JackMessages::ScopedQuiet quiet;

    // The manager's own device list may be from before the device appeared. It is not scanned
    // here (for JACK that opens a client on the message thread, which waits for the server): a
    // type object scanned on the probe thread takes its place, and until one is there the
    // device is left for the next sighting.
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == typeName && ! type->getDeviceNames (false).contains (wantedName))
        {
            auto scanned = probeThread->takeScannedType (typeName);
            if (scanned == nullptr)
            {
                probeThread->wantScannedType();
                return;
            }
            AudioDeviceTypes::replace (deviceManager, std::move (scanned));
            break;
        }

    // A device that went away stays the manager's current one, closed; and a stand-in opened
    // at start-up gives way. If the wanted device fails to open after all, the default device
    // is opened again, as at start-up.
    deviceManager.closeAudioDevice();
    deviceManager.initialise (inputChannels, outputChannels, &wanted, true);
    OutputChannels::settleAfterOpen (deviceManager, &wanted, outputChannels);

    auto* device = deviceManager.getCurrentAudioDevice();
    lastReopenAt = juce::Time::getMillisecondCounter();
    lastReopenFailed =
        ! (device != nullptr && device->isPlaying() && device->getTypeName() == wantedType
           && deviceManager.getAudioDeviceSetup().outputDeviceName == wantedName);
    if (! lastReopenFailed)
    {
        state = State::open;
        ++reopenCount;
        probeThread->lookFor ({}, {});
        eventlog::write ("audio", "Output reopened: " + wantedName + " (" + wantedType + ")");
    }
    else
        eventlog::write ("audio", "Could not reopen " + wantedName + " (" + wantedType + "): tried again in "
                                      + juce::String ((int) failedReopenRetryMs / 1000) + " s");
}

juce::String AudioDeviceWatcher::getStatusText() const
{
    const auto device = wantedName + " (" + wantedType + ")";
    switch (state)
    {
        case State::open:
            return "Output: " + device;
        case State::missing:
            return "Waiting for " + device;
        case State::none:
            break;
    }
    return "No audio output";
}

int AudioDeviceWatcher::getProbeCount() const
{
    return probeThread->probes();
}

int AudioDeviceWatcher::getBusyCount() const
{
    return probeThread->busyProbes();
}

AudioDeviceWatcher::Availability AudioDeviceWatcher::probeOutputDevice (
    const juce::String& typeName, const juce::String& outputName)
{
    JackMessages::ScopedQuiet quiet;
    auto type = AudioDeviceTypes::create (typeName);
    if (type == nullptr)
        return Availability::absent;
    type->scanForDevices();
    if (! type->getDeviceNames (false).contains (outputName))
        return Availability::absent;

    // Opened here and closed at once: whether the message thread's open will succeed, found
    // out without touching the output that plays meanwhile.
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice (outputName, {}));
    if (device == nullptr)
        return Availability::busy;

    const auto rates = device->getAvailableSampleRates();
    bool opened = false;
    if (type->getTypeName() == "JACK")
    {
        // Never opened here: an open JACK device hands each port connection to the message
        // thread (a queued re-read of its ports), which may run it after the device was deleted
        // here, on freed memory. A JACK output is never held by another program: a device whose
        // client could be opened (it knows the server's sample rate) opens.
        opened = ! rates.isEmpty();
    }
    else
    {
        juce::BigInteger outputs;
        outputs.setRange (0, 2, true);
        const auto error = device->open ({}, outputs, rates.isEmpty() ? 48000.0 : rates[0],
                                         device->getDefaultBufferSize());
        opened = error.isEmpty() && device->isOpen();
        device->close();
    }
    device.reset();
    if (opened)
        lastScannedType = std::move (type);
    return opened ? Availability::free : Availability::busy;
}
