#include "SettingsFile.h"

#include "main/AppDataFolder.h"
#include "main/JsonText.h"
#include "main/SafeFileWrite.h"
#include "waveform/WaveformCacheFile.h"

#include <cmath>
#include <optional>

namespace
{
constexpr const char* settingsFileName = "settings_lite.json";

// Integer members keep only their low 16 bits, as an unsigned 16-bit port does.
juce::uint16 toPort (const juce::var& v)
{
    return (juce::uint16) (static_cast<juce::int64> (v) & 0xffff);
}

// The members added after the original ones read only a value of their own type; anything else
// (a typo, a hand edit gone wrong) gives the member's default, as a file without it does, rather
// than a number made from it. A number may be written as a string ("90").
const Settings defaults;

std::optional<double> numberIn (const juce::var& v)
{
    if (v.isInt() || v.isInt64() || v.isDouble())
        return (double) v;
    if (v.isString())
    {
        const auto text = v.toString().trim();
        if (text.containsOnly ("0123456789+-.eE") && text.containsAnyOf ("0123456789"))
            return text.getDoubleValue();
    }
    return std::nullopt;
}

bool boolIn (const juce::var& v, bool fallback)
{
    if (v.isBool() || v.isInt() || v.isInt64() || v.isDouble())
        return (bool) v;
    if (v.isString())
    {
        const auto text = v.toString().trim().toLowerCase();
        if (const auto n = numberIn (v))
            return *n != 0.0;
        if (text == "true" || text == "yes")
            return true;
        if (text == "false" || text == "no")
            return false;
    }
    return fallback;
}

double numberIn (const juce::var& v, double fallback)
{
    return numberIn (v).value_or (fallback);
}

juce::String textIn (const juce::var& v, const juce::String& fallback)
{
    return v.isString() ? v.toString() : fallback;
}

/** A TCP or UDP port 1-65535; anything else gives `fallback`. */
juce::uint16 portIn (const juce::var& v, juce::uint16 fallback)
{
    const auto n = numberIn (v);
    return n.has_value() && *n >= 1 && *n <= 65535 && *n == std::floor (*n) ? (juce::uint16) *n
                                                                            : fallback;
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
    { "sendOSCBeats", [] (Settings& s, const juce::var& v) { s.sendOSCBeats = boolIn (v, defaults.sendOSCBeats); },
      [] (const Settings& s) { return juce::var (s.sendOSCBeats); }, nullptr },
    { "linkEnabled", [] (Settings& s, const juce::var& v) { s.linkEnabled = boolIn (v, defaults.linkEnabled); },
      [] (const Settings& s) { return juce::var (s.linkEnabled); }, nullptr },
    { "linkStartStopSync", [] (Settings& s, const juce::var& v) { s.linkStartStopSync = boolIn (v, defaults.linkStartStopSync); },
      [] (const Settings& s) { return juce::var (s.linkStartStopSync); }, nullptr },
    { "linkLatencyMs",
      [] (Settings& s, const juce::var& v)
      { s.linkLatencyMs = Settings::clampLinkLatencyMs (numberIn (v, defaults.linkLatencyMs)); },
      [] (const Settings& s) { return juce::var (Settings::clampLinkLatencyMs (s.linkLatencyMs)); },
      nullptr },
    { "overlayEnabled", [] (Settings& s, const juce::var& v) { s.overlayEnabled = boolIn (v, defaults.overlayEnabled); },
      [] (const Settings& s) { return juce::var (s.overlayEnabled); }, nullptr },
    { "overlayPort", [] (Settings& s, const juce::var& v) { s.overlayPort = portIn (v, defaults.overlayPort); },
      [] (const Settings& s) { return juce::var ((int) s.overlayPort); }, nullptr },
    { "overlayListen", [] (Settings& s, const juce::var& v) { s.overlayListen = textIn (v, defaults.overlayListen); },
      [] (const Settings& s) { return juce::var (s.overlayListen); }, nullptr },
    { "setListEnabled", [] (Settings& s, const juce::var& v) { s.setListEnabled = boolIn (v, defaults.setListEnabled); },
      [] (const Settings& s) { return juce::var (s.setListEnabled); }, nullptr },
    { "setListMinSeconds",
      [] (Settings& s, const juce::var& v)
      {
          s.setListMinSeconds = Settings::clampSetListMinSeconds (
              numberIn (v, (double) defaults.setListMinSeconds));
      },
      [] (const Settings& s)
      { return juce::var (Settings::clampSetListMinSeconds (s.setListMinSeconds)); },
      nullptr },
    { "setListFolder", [] (Settings& s, const juce::var& v) { s.setListFolder = textIn (v, defaults.setListFolder); },
      [] (const Settings& s) { return juce::var (s.setListFolder); }, nullptr },
    { "overlayKey", [] (Settings& s, const juce::var& v) { s.overlayKey = textIn (v, defaults.overlayKey); },
      [] (const Settings& s) { return juce::var (s.overlayKey); }, nullptr },
    { "nowPlayingEnabled", [] (Settings& s, const juce::var& v) { s.nowPlayingEnabled = boolIn (v, defaults.nowPlayingEnabled); },
      [] (const Settings& s) { return juce::var (s.nowPlayingEnabled); }, nullptr },
    { "timecodeFps",
      [] (Settings& s, const juce::var& v) { s.timecodeFps = Settings::clampTimecodeFps (numberIn (v, defaults.timecodeFps)); },
      [] (const Settings& s) { return juce::var (Settings::clampTimecodeFps (s.timecodeFps)); },
      nullptr },
    { "timecodeArtnetAddress",
      [] (Settings& s, const juce::var& v) { s.timecodeArtnetAddress = textIn (v, defaults.timecodeArtnetAddress); },
      [] (const Settings& s) { return juce::var (s.timecodeArtnetAddress); }, nullptr },
    { "timecodeLtcChannel",
      [] (Settings& s, const juce::var& v)
      { s.timecodeLtcChannel = Settings::clampLtcChannel ((juce::int64) numberIn (v, (double) defaults.timecodeLtcChannel)); },
      [] (const Settings& s) { return juce::var (Settings::clampLtcChannel (s.timecodeLtcChannel)); },
      nullptr },
    { "timecodeLtcLevel",
      [] (Settings& s, const juce::var& v) { s.timecodeLtcLevel = Settings::clampLtcLevel (numberIn (v, defaults.timecodeLtcLevel)); },
      [] (const Settings& s) { return juce::var (Settings::clampLtcLevel (s.timecodeLtcLevel)); },
      nullptr },
    { "timecodeMtcOutput",
      [] (Settings& s, const juce::var& v) { s.timecodeMtcOutput = textIn (v, defaults.timecodeMtcOutput); },
      [] (const Settings& s) { return juce::var (s.timecodeMtcOutput); }, nullptr },
    { "timecodeDefaultStart",
      [] (Settings& s, const juce::var& v) { s.timecodeDefaultStart = textIn (v, defaults.timecodeDefaultStart); },
      [] (const Settings& s) { return juce::var (s.timecodeDefaultStart); }, nullptr },
};

/** Where a symbolic link at `file` finally leads (a dotfiles setup links the settings file into
    a repository): the new file replaces the link's target, and the link stays. A chain is
    followed; a loop, or a chain longer than the system's own limit, gives the last link. */
juce::File linkTarget (const juce::File& file)
{
    auto target = file;
    for (int hop = 0; hop < 40 && target.isSymbolicLink(); ++hop)
        target = target.getLinkedTarget();
    return target;
}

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

    // Only a regular file (or a link to one) is read, as the cache reads its entries: opening a
    // FIFO put in its place would wait for a writer before any window shows.
    const auto stream = openCacheEntry (folder.getChildFile (settingsFileName));
    if (stream == nullptr)
        return;

    juce::var parsed;
    if (juce::JSON::parse (stream->readEntireStreamAsString(), parsed).failed())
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
    return writeFileSafely (linkTarget (folder.getChildFile (settingsFileName)), text.toRawUTF8(),
                            text.getNumBytesAsUTF8(), ExistingTarget::replace)
           == SafeWriteResult::written;
}
