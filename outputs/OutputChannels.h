#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** Makes the open device play on exactly the output channels asked for.

    The framework's JACK device learns which of its outputs are enabled by reading the server's
    connection graph right after connecting them, and the server publishes a changed graph only
    at its next cycle: the reading may lack a channel just connected (1 open in about 70 on a
    quiet machine, the first channel as often as any). The device then leaves that channel
    silent, the manager reports and saves the short set, and a queued re-read restarts the
    device later, if it reads the graph late enough. So after every open the reading is
    compared with what was asked, and the setup is applied again until they agree (a few
    attempts; a channel the device does not have is never asked for).

    Message thread only, like every call that opens the manager's device. */
namespace OutputChannels
{
constexpr int maxAttempts = 8;

/** Applies `asked` (clipped to the device's outputs) until the open device reports exactly
    those channels enabled. `treatAsChosen` as for `setAudioDeviceSetup`: whether the manager's
    saved state follows. True when they agree (at once, or after re-applying) and for device
    types that report what they were opened with (all but JACK); false with no open device or
    when every attempt read another set. */
bool settle (juce::AudioDeviceManager&, const juce::BigInteger& asked, bool treatAsChosen);

/** After the manager opened a device from `savedState` (the settings file's device state, or
    null) with `defaultOutputs` default channels: settles the channels the state asked for when
    the state's own device opened, else the default channels of the device opened in its
    place (the state stays the wanted one then). */
bool settleAfterOpen (juce::AudioDeviceManager&, const juce::XmlElement* savedState, int defaultOutputs);
} // namespace OutputChannels
