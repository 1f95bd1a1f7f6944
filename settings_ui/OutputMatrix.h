#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** What the Audio page does to the application's audio device manager: the list of output
    devices, switching the device, writing the enabled output channels, and the layout of the
    channel toggles. Message thread only; the device manager locks out its audio thread itself
    while a setup is applied. */
namespace OutputMatrix
{
constexpr int toggleSize = 38; // toggles are squares of this size
constexpr int toggleGap = 6;   // horizontal and vertical gap between toggles
constexpr int togglesPerRow = 8;

/** The device manager's current device type: the available type whose name is the current
    type name, else the first available type, else null. */
juce::AudioIODeviceType* findCurrentDeviceType (juce::AudioDeviceManager&);

/** The output device names of the current type as the manager's own type object listed them
    when its device was opened: nothing is scanned (a scan waits for the audio system; for
    JACK it opens a client, see DeviceListScan). Empty when no type is available. */
juce::StringArray listedDeviceNames (juce::AudioDeviceManager&);

/** Fills `box` with `names` (ids 1, 2, … in that order) and selects the current setup's output
    device when it is among them, without notification. */
void fillDeviceBox (juce::ComboBox& box, const juce::StringArray& names, juce::AudioDeviceManager&);

/** Makes `outputDeviceName` the chosen output device: no inputs, the device's default output
    channels, sample rate and buffer size. When the manager's list lacks the device and
    `scanned` (the type object of the scan that found the box's names, DeviceListScan) lists
    it, `scanned` becomes the manager's type object first. The device then reports exactly its default channels (OutputChannels::settle). An
    error opening it is dropped: the manager then holds whatever it could open, or nothing. */
void selectOutputDevice (juce::AudioDeviceManager&, const juce::String& outputDeviceName,
                         std::unique_ptr<juce::AudioIODeviceType>& scanned);

/** Enables exactly `channels` on the current output device (the default-output-channels flag
    is cleared; the rest of the setup is kept), and makes the device report, play and save
    exactly those (OutputChannels::settle). Errors are dropped. */
void writeOutputChannels (juce::AudioDeviceManager&, const juce::BigInteger& channels);

/** Number of output channels of the open device, 0 with none open. */
int numOutputChannels (juce::AudioDeviceManager&);

/** Enabled output channels of the current setup. */
juce::BigInteger enabledOutputChannels (juce::AudioDeviceManager&);

/** Lays `numToggles` toggles out from the top of `area` and removes the rows taken from it:
    rows of eight squares, each taking min(38, width left) plus a gap of min(6, width left);
    one row is taken even when there are no toggles. Nothing gets a negative size. Returns the
    bounds of each toggle in order. */
juce::Array<juce::Rectangle<int>> layoutToggles (juce::Rectangle<int>& area, int numToggles);
} // namespace OutputMatrix
