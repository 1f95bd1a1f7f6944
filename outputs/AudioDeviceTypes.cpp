#include "AudioDeviceTypes.h"

#include "JackMessages.h"

namespace AudioDeviceTypes
{
std::unique_ptr<juce::AudioIODeviceType> create (const juce::String& typeName)
{
    using Factory = juce::AudioIODeviceType* (*) ();
    const Factory factories[] = {
        juce::AudioIODeviceType::createAudioIODeviceType_CoreAudio,
        juce::AudioIODeviceType::createAudioIODeviceType_ALSA,
        juce::AudioIODeviceType::createAudioIODeviceType_JACK,
        juce::AudioIODeviceType::createAudioIODeviceType_DirectSound,
        juce::AudioIODeviceType::createAudioIODeviceType_ASIO,
    };

    for (auto factory : factories)
    {
        std::unique_ptr<juce::AudioIODeviceType> type (factory());
        if (type != nullptr && type->getTypeName() == typeName)
            return type;
    }

    for (auto mode : { juce::WASAPIDeviceMode::shared, juce::WASAPIDeviceMode::exclusive,
                       juce::WASAPIDeviceMode::sharedLowLatency })
    {
        std::unique_ptr<juce::AudioIODeviceType> type (
            juce::AudioIODeviceType::createAudioIODeviceType_WASAPI (mode));
        if (type != nullptr && type->getTypeName() == typeName)
            return type;
    }
    return {};
}

std::unique_ptr<juce::AudioIODeviceType> scan (const juce::String& typeName)
{
    auto type = create (typeName);
    if (type != nullptr)
    {
        JackMessages::ScopedQuiet quiet; // no JACK server: libjack would print its complaints
        type->scanForDevices();
    }
    return type;
}

bool lists (juce::AudioIODeviceType& type, const juce::String& name, bool isInput)
{
    // The manager compares names so, trimmed and ignoring case.
    for (const auto& listed : type.getDeviceNames (isInput))
        if (listed.trim().equalsIgnoreCase (name.trim()))
            return true;
    return false;
}

void replace (juce::AudioDeviceManager& deviceManager, std::unique_ptr<juce::AudioIODeviceType> scanned)
{
    if (scanned == nullptr)
        return;

    JackMessages::ScopedQuiet quiet;
    deviceManager.closeAudioDevice();
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == scanned->getTypeName())
        {
            deviceManager.removeAudioDeviceType (type);
            break;
        }
    deviceManager.addAudioDeviceType (std::move (scanned));
}
} // namespace AudioDeviceTypes
