#include "OutputMatrix.h"

#include "outputs/JackMessages.h"

namespace OutputMatrix
{
juce::AudioIODeviceType* findCurrentDeviceType (juce::AudioDeviceManager& deviceManager)
{
    const auto& types = deviceManager.getAvailableDeviceTypes();
    const auto currentName = deviceManager.getCurrentAudioDeviceType();

    for (auto* type : types)
        if (type->getTypeName() == currentName)
            return type;

    return types.isEmpty() ? nullptr : types.getFirst();
}

void fillDeviceBox (juce::ComboBox& box, juce::AudioDeviceManager& deviceManager)
{
    box.clear (juce::dontSendNotification);

    auto* type = findCurrentDeviceType (deviceManager);
    if (type == nullptr)
        return;

    {
        JackMessages::ScopedQuiet quiet; // no JACK server: libjack would print its complaints
        type->scanForDevices();
    }
    const auto names = type->getDeviceNames (false);

    for (int i = 0; i < names.size(); ++i)
        box.addItem (names[i], i + 1);

    const int index = names.indexOf (deviceManager.getAudioDeviceSetup().outputDeviceName);
    if (index >= 0)
        box.setSelectedId (index + 1, juce::dontSendNotification);
}

void selectOutputDevice (juce::AudioDeviceManager& deviceManager,
                         const juce::String& outputDeviceName)
{
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.outputDeviceName = outputDeviceName;
    setup.inputDeviceName = {};
    setup.inputChannels.clear();
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = true;
    setup.sampleRate = 0;
    setup.bufferSize = 0;
    deviceManager.setAudioDeviceSetup (setup, true);
}

void writeOutputChannels (juce::AudioDeviceManager& deviceManager, const juce::BigInteger& channels)
{
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.useDefaultOutputChannels = false;
    setup.outputChannels = channels;
    deviceManager.setAudioDeviceSetup (setup, true);
}

int numOutputChannels (juce::AudioDeviceManager& deviceManager)
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getOutputChannelNames().size();
    return 0;
}

juce::BigInteger enabledOutputChannels (juce::AudioDeviceManager& deviceManager)
{
    return deviceManager.getAudioDeviceSetup().outputChannels;
}

juce::Array<juce::Rectangle<int>> layoutToggles (juce::Rectangle<int>& area, int numToggles)
{
    juce::Array<juce::Rectangle<int>> bounds;

    auto row = area.removeFromTop (juce::jmin (toggleSize, area.getHeight()));

    for (int i = 0; i < numToggles; ++i)
    {
        if (i > 0 && i % togglesPerRow == 0)
        {
            area.removeFromTop (juce::jmin (toggleGap, area.getHeight()));
            row = area.removeFromTop (juce::jmin (toggleSize, area.getHeight()));
        }

        bounds.add (row.removeFromLeft (juce::jmin (toggleSize, row.getWidth())));
        row.removeFromLeft (juce::jmin (toggleGap, row.getWidth()));
    }

    return bounds;
}
} // namespace OutputMatrix
