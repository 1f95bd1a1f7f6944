#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>

/** Brings the audio output back after it went away.

    The wanted device is the one the device manager was told to use: the saved device state at
    start-up, or what the user chose since (the manager keeps that choice as its state). While
    the running device is not the wanted one, or is not running at all (the JACK server went
    away, the interface was unplugged, it was missing at start-up), a probe thread looks for the
    wanted device every `probeIntervalMs`, with libjack's messages silenced: it scans for it and,
    when it is listed, opens and closes it there, off the message thread. Only a device that
    opened there is reopened by the message thread, from that state: a device that is listed
    but busy (another program holds it) is left alone, so the output that stands in for it
    meanwhile is never closed to try. A device the user chooses meanwhile becomes the wanted
    one, so the watcher never replaces it.

    Threads: construction, `check` and the status getters on the message thread (a 500 ms
    timer runs `check`); the probe on the probe thread. */
class AudioDeviceWatcher : private juce::Timer
{
public:
    /** What a probe found of a device. */
    enum class Availability
    {
        absent, // not listed
        busy,   // listed, but it could not be opened
        free    // it opened (and was closed again)
    };

    /** [probe thread] Whether the output device `outputName` of the device type `typeName` can
        be seen and opened now. */
    using Probe =
        std::function<Availability (const juce::String& typeName, const juce::String& outputName)>;

    enum class State
    {
        none,   // no device is wanted and none runs
        open,   // the wanted device runs
        missing // the wanted device does not run; the probe looks for it
    };

    static constexpr int checkIntervalMs = 500;
    static constexpr int defaultProbeIntervalMs = 2000;
    // A device that opened on the probe thread but then not on the message thread (taken in
    // between) is tried again only this much later.
    static constexpr juce::uint32 failedReopenRetryMs = 10000;

    /** `inputChannels` and `outputChannels` are what the owner opened the manager with. With a
        `checkEveryMs` of 0 no timer runs and the owner calls `check` itself. */
    AudioDeviceWatcher (juce::AudioDeviceManager& deviceManager, int inputChannels,
                        int outputChannels, Probe probe = probeOutputDevice,
                        int probeIntervalMs = defaultProbeIntervalMs,
                        int checkEveryMs = checkIntervalMs);
    ~AudioDeviceWatcher() override;

    /** [message thread] One look at the device, reopening the wanted one when the probe has
        seen it. The timer runs it every `checkIntervalMs`. */
    void check();

    State getState() const { return state; }

    /** "Output: system (JACK)", "Waiting for system (JACK)" or "No audio output". */
    juce::String getStatusText() const;

    /** Times the wanted device was reopened after it had gone. */
    int getReopenCount() const { return reopenCount; }

    /** Probes made so far (any thread). */
    int getProbeCount() const;

    /** Probes whose device was listed but could not be opened (any thread). */
    int getBusyCount() const;

    /** The real probe: a fresh device type object scans for devices and, when the device is
        listed, opens two of its outputs and closes it again (a JACK device is only created:
        its client opened and closed); libjack kept quiet. */
    static Availability probeOutputDevice (const juce::String& typeName,
                                           const juce::String& outputName);

private:
    class ProbeThread;

    void timerCallback() override { check(); }
    void look();
    std::unique_ptr<juce::XmlElement> wantedState() const;
    void reopen (const juce::XmlElement& wanted, const juce::String& typeName);

    juce::AudioDeviceManager& deviceManager;
    const int inputChannels, outputChannels;
    std::unique_ptr<ProbeThread> probeThread;

    State state = State::none;
    juce::String wantedType, wantedName;
    std::unique_ptr<juce::XmlElement> lastRunning; // when no state was ever given explicitly
    int reopenCount = 0;
    bool lastReopenFailed = false;
    juce::uint32 lastReopenAt = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceWatcher)
};
