#pragma once

#include "Settings.h"

namespace juce
{
class AudioDeviceManager;
}

/** The folder "Application Support/ZorvaneViewer" under the user's application-data folder.
    It holds the settings file and the waveform cache folder. */
juce::File getSettingsFolder();

/** "settings_lite.json" inside the settings folder. */
juce::File getSettingsFile();

/** Fills `settings` from the settings file. A missing folder is created (and nothing is read);
    a missing, unreadable or malformed file leaves the record as it was. */
void loadSettings (Settings& settings);

/** The JSON text written for `s`: JUCE's multi-line writer, CRLF line ends, members in file
    order. `deviceManager` contributes "audioDevice" and "midiDevice" when it has an open device;
    it may be null. */
juce::String settingsToJson (const Settings& s, juce::AudioDeviceManager* deviceManager);

/** Writes the settings file for `s`, recreating the folder when it has disappeared.

    The text goes to a temporary file in the same folder which then replaces the old file by
    rename, so a crash or a full disk mid-write leaves the previous file intact.
    Returns false when the file could not be written (the old file, if any, is kept). */
bool saveSettings (const Settings& s, juce::AudioDeviceManager* deviceManager);
