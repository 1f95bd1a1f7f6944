#include "SettingsChanges.h"

#include "main/SettingsFile.h"

juce::StringArray changedSettingsKeys (const Settings& before, const Settings& after)
{
    // Compared as the file writes them, so that a new key is never forgotten here.
    const auto a = juce::JSON::parse (settingsToJson (before, nullptr));
    const auto b = juce::JSON::parse (settingsToJson (after, nullptr));
    juce::StringArray changed;
    auto* objectA = a.getDynamicObject();
    auto* objectB = b.getDynamicObject();
    if (objectA == nullptr || objectB == nullptr)
        return changed;
    for (const auto& property : objectB->getProperties())
        if (! objectA->hasProperty (property.name)
            || juce::JSON::toString (objectA->getProperty (property.name))
                   != juce::JSON::toString (property.value))
            changed.add (property.name.toString());
    return changed;
}
