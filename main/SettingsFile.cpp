#include "SettingsFile.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace
{
constexpr const char* settingsFileName = "settings_lite.json";

// Integer members keep only their low 16 bits, as an unsigned 16-bit port does.
juce::uint16 toPort (const juce::var& v)
{
    return (juce::uint16) (static_cast<juce::int64> (v) & 0xffff);
}
} // namespace

juce::File getSettingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support/ZorvaneViewer");
}

juce::File getSettingsFile()
{
    return getSettingsFolder().getChildFile (settingsFileName);
}

void loadSettings (Settings& settings)
{
    const auto folder = getSettingsFolder();
    if (! folder.exists())
    {
        folder.createDirectory();
        return;
    }

    const auto file = folder.getChildFile (settingsFileName);
    if (! file.existsAsFile())
        return;

    juce::var parsed;
    if (juce::JSON::parse (file.loadFileAsString(), parsed).failed())
        return;

    auto* object = parsed.getDynamicObject();
    if (object == nullptr || parsed.isArray())
        return;

    auto read = [object] (const char* key, auto&& store)
    {
        const juce::Identifier id (key);
        if (object->hasProperty (id))
            store (object->getProperty (id));
    };

    read ("ipAddress", [&] (const juce::var& v) { settings.ipAddress = v.toString(); });
    read ("listenMulticast",
          [&] (const juce::var& v) { settings.listenMulticast = static_cast<bool> (v); });
    read ("port", [&] (const juce::var& v) { settings.port = toPort (v); });
    read ("mtGain", [&] (const juce::var& v) { settings.mtGain = static_cast<double> (v); });
    read ("sendOSC", [&] (const juce::var& v) { settings.sendOSC = static_cast<bool> (v); });
    read ("oscIP", [&] (const juce::var& v) { settings.oscIP = v.toString(); });
    read ("oscPort", [&] (const juce::var& v) { settings.oscPort = toPort (v); });
    read ("syphonSpoutEnabled",
          [&] (const juce::var& v) { settings.syphonSpoutEnabled = static_cast<bool> (v); });
    read ("touchEngineEnabled",
          [&] (const juce::var& v) { settings.touchEngineEnabled = static_cast<bool> (v); });
    read ("toxFile", [&] (const juce::var& v) { settings.toxFile = v.toString(); });
    read ("audioDevice", [&] (const juce::var& v) { settings.audioDevice = v.toString(); });
    read ("midiDevice", [&] (const juce::var& v) { settings.midiDevice = v.toString(); });
    read ("sendOSCBeats",
          [&] (const juce::var& v) { settings.sendOSCBeats = static_cast<bool> (v); });
    read ("linkEnabled",
          [&] (const juce::var& v) { settings.linkEnabled = static_cast<bool> (v); });
    read ("linkStartStopSync",
          [&] (const juce::var& v) { settings.linkStartStopSync = static_cast<bool> (v); });
    read ("linkLatencyMs", [&] (const juce::var& v)
          { settings.linkLatencyMs = Settings::clampLinkLatencyMs (static_cast<double> (v)); });
}

juce::String settingsToJson (const Settings& s, juce::AudioDeviceManager* deviceManager)
{
    auto* object = new juce::DynamicObject();
    juce::var root (object);

    object->setProperty ("ipAddress", s.ipAddress);
    object->setProperty ("listenMulticast", s.listenMulticast);
    object->setProperty ("port", (int) s.port);
    object->setProperty ("mtGain", s.mtGain);
    object->setProperty ("sendOSC", s.sendOSC);
    object->setProperty ("oscIP", s.oscIP);
    object->setProperty ("oscPort", (int) s.oscPort);
    object->setProperty ("syphonSpoutEnabled", s.syphonSpoutEnabled);
    object->setProperty ("touchEngineEnabled", s.touchEngineEnabled);
    object->setProperty ("toxFile", s.toxFile);

    if (deviceManager != nullptr && deviceManager->getCurrentAudioDevice() != nullptr)
    {
        if (auto state = deviceManager->createStateXml())
            object->setProperty ("audioDevice", state->toString());
        object->setProperty ("midiDevice", deviceManager->getDefaultMidiOutputIdentifier());
    }

    object->setProperty ("sendOSCBeats", s.sendOSCBeats);
    object->setProperty ("linkEnabled", s.linkEnabled);
    object->setProperty ("linkStartStopSync", s.linkStartStopSync);
    object->setProperty ("linkLatencyMs", Settings::clampLinkLatencyMs (s.linkLatencyMs));

    // JUCE's writer already ends lines with CRLF and adds none after the closing brace.
    return juce::JSON::toString (root, false, 15);
}

bool saveSettings (const Settings& s, juce::AudioDeviceManager* deviceManager)
{
    const auto folder = getSettingsFolder();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;

    // Write beside the target, then rename over it: the old file stays whole until the new
    // one is complete on disk.
    const auto target = folder.getChildFile (settingsFileName);
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    const auto text = settingsToJson (s, deviceManager);
    const auto expectedBytes = (juce::int64) text.getNumBytesAsUTF8();
    {
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (! out.openedOk())
            return false;
        out.writeText (text, false, false, nullptr);
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // The stream does not report short writes (a full disk); the size on disk does.
    if (temp.getFile().getSize() != expectedBytes)
        return false;

    return temp.overwriteTargetFileWithTemporary();
}
