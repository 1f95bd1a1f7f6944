#include "OutputsTestSupport.h"

#include "main/SettingsFile.h"

namespace zvtest
{
Settings testSettings()
{
    Settings s;
    s.port = (juce::uint16) zvtest::freeUdpPort();
    s.syphonSpoutEnabled = false;
    s.sendOSC = false;
    return s;
}

void writeSettingsFile (const Settings& s)
{
    saveSettings (s, nullptr);

    // Without a device manager the file gets no "audioDevice"; add the record's own text.
    if (s.audioDevice.isNotEmpty())
    {
        auto json = juce::JSON::parse (getSettingsFile());
        if (auto* object = json.getDynamicObject())
        {
            object->setProperty ("audioDevice", s.audioDevice);
            getSettingsFile().replaceWithText (juce::JSON::toString (json));
        }
    }
}

juce::File outputsTestScripts()
{
    return juce::File (ZV_OUTPUTS_TEST_DIR);
}
} // namespace zvtest
