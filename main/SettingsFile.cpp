#include "SettingsFile.h"

#include "main/AppDataFolder.h"
#include "main/JsonText.h"
#include "main/SafeFileWrite.h"

namespace
{
constexpr const char* settingsFileName = "settings_lite.json";

// Integer members keep only their low 16 bits, as an unsigned 16-bit port does.
juce::uint16 toPort (const juce::var& v)
{
    return (juce::uint16) (static_cast<juce::int64> (v) & 0xffff);
}

/** One member of the settings file: its key, how it is read into the record and how it is
    written. Members the record supplies have `save`; those that describe the audio device take
    their text from the device state instead (`fromDevice`). */
struct SettingsKey
{
    const char* name;
    void (*load) (Settings&, const juce::var&);
    juce::var (*save) (const Settings&);
    std::optional<juce::String> DeviceStateText::*fromDevice;
};

// File order: the writer emits the members in this order. New keys go at the end.
const SettingsKey settingsKeys[] = {
    { "ipAddress", [] (Settings& s, const juce::var& v) { s.ipAddress = v.toString(); },
      [] (const Settings& s) { return juce::var (s.ipAddress); }, nullptr },
    { "listenMulticast", [] (Settings& s, const juce::var& v) { s.listenMulticast = (bool) v; },
      [] (const Settings& s) { return juce::var (s.listenMulticast); }, nullptr },
    { "port", [] (Settings& s, const juce::var& v) { s.port = toPort (v); },
      [] (const Settings& s) { return juce::var ((int) s.port); }, nullptr },
    { "mtGain",
      [] (Settings& s, const juce::var& v) { s.mtGain = Settings::clampMtGain ((double) v); },
      [] (const Settings& s) { return juce::var (Settings::clampMtGain (s.mtGain)); }, nullptr },
    { "sendOSC", [] (Settings& s, const juce::var& v) { s.sendOSC = (bool) v; },
      [] (const Settings& s) { return juce::var (s.sendOSC); }, nullptr },
    { "oscIP", [] (Settings& s, const juce::var& v) { s.oscIP = v.toString(); },
      [] (const Settings& s) { return juce::var (s.oscIP); }, nullptr },
    { "oscPort", [] (Settings& s, const juce::var& v) { s.oscPort = toPort (v); },
      [] (const Settings& s) { return juce::var ((int) s.oscPort); }, nullptr },
    { "syphonSpoutEnabled",
      [] (Settings& s, const juce::var& v) { s.syphonSpoutEnabled = (bool) v; },
      [] (const Settings& s) { return juce::var (s.syphonSpoutEnabled); }, nullptr },
    { "touchEngineEnabled",
      [] (Settings& s, const juce::var& v) { s.touchEngineEnabled = (bool) v; },
      [] (const Settings& s) { return juce::var (s.touchEngineEnabled); }, nullptr },
    { "toxFile", [] (Settings& s, const juce::var& v) { s.toxFile = v.toString(); },
      [] (const Settings& s) { return juce::var (s.toxFile); }, nullptr },
    { "audioDevice", [] (Settings& s, const juce::var& v) { s.audioDevice = v.toString(); },
      nullptr, &DeviceStateText::audioDevice },
    { "midiDevice", [] (Settings& s, const juce::var& v) { s.midiDevice = v.toString(); }, nullptr,
      &DeviceStateText::midiDevice },
    { "sendOSCBeats", [] (Settings& s, const juce::var& v) { s.sendOSCBeats = (bool) v; },
      [] (const Settings& s) { return juce::var (s.sendOSCBeats); }, nullptr },
    { "linkEnabled", [] (Settings& s, const juce::var& v) { s.linkEnabled = (bool) v; },
      [] (const Settings& s) { return juce::var (s.linkEnabled); }, nullptr },
    { "linkStartStopSync", [] (Settings& s, const juce::var& v) { s.linkStartStopSync = (bool) v; },
      [] (const Settings& s) { return juce::var (s.linkStartStopSync); }, nullptr },
    { "linkLatencyMs",
      [] (Settings& s, const juce::var& v)
      { s.linkLatencyMs = Settings::clampLinkLatencyMs ((double) v); },
      [] (const Settings& s) { return juce::var (Settings::clampLinkLatencyMs (s.linkLatencyMs)); },
      nullptr },
    { "overlayEnabled", [] (Settings& s, const juce::var& v) { s.overlayEnabled = (bool) v; },
      [] (const Settings& s) { return juce::var (s.overlayEnabled); }, nullptr },
    { "overlayPort", [] (Settings& s, const juce::var& v) { s.overlayPort = toPort (v); },
      [] (const Settings& s) { return juce::var ((int) s.overlayPort); }, nullptr },
    { "overlayListen", [] (Settings& s, const juce::var& v) { s.overlayListen = v.toString(); },
      [] (const Settings& s) { return juce::var (s.overlayListen); }, nullptr },
    { "setListEnabled", [] (Settings& s, const juce::var& v) { s.setListEnabled = (bool) v; },
      [] (const Settings& s) { return juce::var (s.setListEnabled); }, nullptr },
    { "setListMinSeconds",
      [] (Settings& s, const juce::var& v)
      { s.setListMinSeconds = Settings::clampSetListMinSeconds ((double) v); },
      [] (const Settings& s)
      { return juce::var (Settings::clampSetListMinSeconds (s.setListMinSeconds)); },
      nullptr },
    { "setListFolder", [] (Settings& s, const juce::var& v) { s.setListFolder = v.toString(); },
      [] (const Settings& s) { return juce::var (s.setListFolder); }, nullptr },
    { "overlayKey", [] (Settings& s, const juce::var& v) { s.overlayKey = v.toString(); },
      [] (const Settings& s) { return juce::var (s.overlayKey); }, nullptr },
    { "nowPlayingEnabled", [] (Settings& s, const juce::var& v) { s.nowPlayingEnabled = (bool) v; },
      [] (const Settings& s) { return juce::var (s.nowPlayingEnabled); }, nullptr },
};

/** The one place the settings object becomes text: JUCE's multi-line layout with CRLF, but plain
    UTF-8, JSON's own escapes and at most 15 decimals (JUCE's writer escapes all non-ASCII text,
    writes BEL as "\a" and ignores the decimals it is given). */
juce::String writeJson (const juce::var& root)
{
    return toJsonText (root);
}
} // namespace

juce::File getSettingsFolder()
{
    return getAppDataFolder();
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

    for (const auto& key : settingsKeys)
    {
        const juce::Identifier id (key.name);
        if (object->hasProperty (id))
            key.load (settings, object->getProperty (id));
    }
}

juce::String settingsToJson (const Settings& s, const DeviceStateText* device)
{
    auto* object = new juce::DynamicObject();
    juce::var root (object);

    for (const auto& key : settingsKeys)
    {
        if (key.save != nullptr)
            object->setProperty (key.name, key.save (s));
        else if (device != nullptr && (device->*key.fromDevice).has_value())
            object->setProperty (key.name, *(device->*key.fromDevice));
    }

    return writeJson (root);
}

bool saveSettings (const Settings& s, const DeviceStateText* device)
{
    const auto folder = getSettingsFolder();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;

    const auto text = settingsToJson (s, device);
    return writeFileSafely (folder.getChildFile (settingsFileName), text.toRawUTF8(),
                            text.getNumBytesAsUTF8(), ExistingTarget::replace)
           == SafeWriteResult::written;
}
