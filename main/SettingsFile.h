#pragma once

#include "Settings.h"

#include <optional>

/** The audio device manager's state as the settings file stores it, made by the layer that owns
    the device manager. Each member is written only when it is present: without an open device
    neither is. */
struct DeviceStateText
{
    std::optional<juce::String> audioDevice; // the manager's state as XML text ("DEVICESETUP")
    std::optional<juce::String> midiDevice;  // the default MIDI output's identifier
};

/** The program's application-data folder (see getAppDataFolder()): it holds the settings file
    and the waveform cache folder. */
juce::File getSettingsFolder();

/** "settings_lite.json" inside the settings folder. */
juce::File getSettingsFile();

/** Fills `settings` from the settings file. A missing folder is created (and nothing is read);
    a missing, unreadable or malformed file leaves the record as it was. */
void loadSettings (Settings& settings);

/** The JSON text written for `s`: JUCE's multi-line writer, CRLF line ends, members in file
    order. `device` (may be null) contributes "audioDevice" and "midiDevice". */
juce::String settingsToJson (const Settings& s, const DeviceStateText* device);

/** Writes the settings file for `s`, recreating the folder when it has disappeared.

    The text goes to a temporary file in the same folder which then replaces the old file by
    rename, so a crash or a full disk mid-write leaves the previous file intact.
    Returns false when the file could not be written (the old file, if any, is kept). */
bool saveSettings (const Settings& s, const DeviceStateText* device);
