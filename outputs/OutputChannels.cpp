#include "OutputChannels.h"

#include "JackMessages.h"

namespace OutputChannels
{
namespace
{
juce::BigInteger clipped (juce::BigInteger channels, int numOutputs)
{
    const int highest = channels.getHighestBit();
    if (highest >= numOutputs)
        channels.setRange (numOutputs, highest + 1 - numOutputs, false);
    return channels;
}
} // namespace

bool settle (juce::AudioDeviceManager& deviceManager, const juce::BigInteger& asked, bool treatAsChosen)
{
    JackMessages::ScopedQuiet quiet;
    for (int attempt = 0;; ++attempt)
    {
        auto* device = deviceManager.getCurrentAudioDevice();
        if (device == nullptr || ! device->isOpen())
            return false;

        // Only the JACK device reads its enabled channels back from a server; the others report
        // what they were opened with, and opening them again would change nothing.
        if (device->getTypeName() != "JACK")
            return true;

        const auto wanted = clipped (asked, device->getOutputChannelNames().size());
        if (device->getActiveOutputChannels() == wanted)
            return true;
        if (attempt == maxAttempts)
            return false;

        // The manager's setup holds the short reading now, so this opens the device again.
        auto setup = deviceManager.getAudioDeviceSetup();
        setup.outputChannels = wanted;
        deviceManager.setAudioDeviceSetup (setup, treatAsChosen);
    }
}

bool settleAfterOpen (juce::AudioDeviceManager& deviceManager, const juce::XmlElement* savedState,
                      int defaultOutputs)
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return false;

    const auto setup = deviceManager.getAudioDeviceSetup();
    const bool savedDeviceOpened =
        savedState != nullptr && savedState->hasTagName ("DEVICESETUP")
        && savedState->getStringAttribute ("deviceType") == device->getTypeName()
        && (savedState->getStringAttribute ("audioDeviceName").isNotEmpty()
                ? savedState->getStringAttribute ("audioDeviceName")
                : savedState->getStringAttribute ("audioOutputDeviceName"))
               == setup.outputDeviceName;

    juce::BigInteger asked;
    if (savedDeviceOpened && savedState->hasAttribute ("audioDeviceOutChans"))
        asked.parseString (savedState->getStringAttribute ("audioDeviceOutChans"), 2);
    else
        asked.setRange (0, defaultOutputs, true);

    return settle (deviceManager, asked, savedDeviceOpened);
}
} // namespace OutputChannels
