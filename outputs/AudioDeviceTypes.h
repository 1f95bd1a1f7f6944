#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** Device type objects made apart from the device manager's own. Scanning the manager's own
    type object replaces its device list: a scan that fails (for JACK, a client that could not
    be opened on a busy server) would empty the list while a device of it plays, and the manager
    then takes that device away at its next look at the list, even from inside an open. So a
    list is always scanned in a separate object, and handed to the manager only with the device
    that is opened from it. Any thread; an object is used by one thread at a time. */
namespace AudioDeviceTypes
{
/** A new, unscanned type object named `typeName`, or null when this build has none. */
std::unique_ptr<juce::AudioIODeviceType> create (const juce::String& typeName);

/** A new type object named `typeName`, scanned (libjack kept quiet), or null. */
std::unique_ptr<juce::AudioIODeviceType> scan (const juce::String& typeName);

/** Whether `type` lists `name` among its devices (outputs when `isInput` is false). */
bool lists (juce::AudioIODeviceType& type, const juce::String& name, bool isInput = false);

/** Makes `scanned` the manager's type object of its name in place of the old one, whose list
    lacks a device the user or the watcher wants to open. The manager's device is closed first:
    it belongs to the old object. */
void replace (juce::AudioDeviceManager&, std::unique_ptr<juce::AudioIODeviceType> scanned);
} // namespace AudioDeviceTypes
