#pragma once

#include "main/SettingsFile.h"

#include <juce_audio_devices/juce_audio_devices.h>

/** The device manager's state as the settings file stores it: the manager's state XML and the
    default MIDI output, both only while an audio device is open. [message thread] */
DeviceStateText describeAudioDevice (juce::AudioDeviceManager& deviceManager);
