#include "AudioDeviceState.h"

DeviceStateText describeAudioDevice (juce::AudioDeviceManager& deviceManager)
{
    DeviceStateText text;
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        return text;

    if (auto state = deviceManager.createStateXml())
        text.audioDevice = state->toString();
    text.midiDevice = deviceManager.getDefaultMidiOutputIdentifier();
    return text;
}
