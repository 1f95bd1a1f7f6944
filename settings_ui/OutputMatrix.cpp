#include "OutputMatrix.h"

#include "outputs/AudioDeviceTypes.h"
#include "outputs/OutputChannels.h"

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

juce::StringArray listedDeviceNames (juce::AudioDeviceManager& deviceManager)
{
    if (auto* current = findCurrentDeviceType (deviceManager))
        return current->getDeviceNames (false);
    return {};
}

void fillDeviceBox (juce::ComboBox& box, const juce::StringArray& names,
                    juce::AudioDeviceManager& deviceManager)
{
    box.clear (juce::dontSendNotification);
    for (int i = 0; i < names.size(); ++i)
        box.addItem (names[i], i + 1);

    const int index = names.indexOf (deviceManager.getAudioDeviceSetup().outputDeviceName);
    if (index >= 0)
        box.setSelectedId (index + 1, juce::dontSendNotification);
}

void selectOutputDevice (juce::AudioDeviceManager& deviceManager,
                         const juce::String& outputDeviceName,
                         std::unique_ptr<juce::AudioIODeviceType>& scanned)
{
    // A device that appeared after the manager's list was made is opened from the list the
    // box was filled from.
    if (auto* current = findCurrentDeviceType (deviceManager))
        if (! AudioDeviceTypes::lists (*current, outputDeviceName) && scanned != nullptr
            && scanned->getTypeName() == current->getTypeName()
            && AudioDeviceTypes::lists (*scanned, outputDeviceName))
            AudioDeviceTypes::replace (deviceManager, std::move (scanned));

    auto setup = deviceManager.getAudioDeviceSetup();
    // The manager's default channels are as many as the last setup enabled (the open device
    // reports exactly those, see writeOutputChannels), else the two it was opened with.
    const int defaultOutputs = deviceManager.getCurrentAudioDevice() != nullptr
                                   ? setup.outputChannels.countNumberOfSetBits()
                                   : 2;
    setup.outputDeviceName = outputDeviceName;
    setup.inputDeviceName = {};
    setup.inputChannels.clear();
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = true;
    setup.sampleRate = 0;
    setup.bufferSize = 0;
    deviceManager.setAudioDeviceSetup (setup, true);

    juce::BigInteger defaults;
    defaults.setRange (0, defaultOutputs, true);
    OutputChannels::settle (deviceManager, defaults, true);
}

void writeOutputChannels (juce::AudioDeviceManager& deviceManager, const juce::BigInteger& channels)
{
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.useDefaultOutputChannels = false;
    setup.outputChannels = channels;
    deviceManager.setAudioDeviceSetup (setup, true);
    OutputChannels::settle (deviceManager, channels, true);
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
