#include "MtcPort.h"

#include "timecode/MtcSequencer.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace timecode
{
namespace
{
/** One of JUCE's MIDI outputs, fed by a thread of its own that wakes every millisecond (the
    platform's MIDI output sends at once; a quarter frame lasts 8 ms or more). */
class JuceMtcPort final : public MtcPort, private juce::Thread
{
public:
    JuceMtcPort (std::unique_ptr<juce::MidiOutput> out, const TimecodeSourceBox& s, Clock c)
        : juce::Thread ("MTC"), output (std::move (out)), box (s), clock (c)
    {
        startThread (juce::Thread::Priority::highest);
    }

    ~JuceMtcPort() override { stopThread (2000); }

    juce::String fullName() const override { return output->getName(); }

private:
    void run() override
    {
        auto from = clock();
        while (! threadShouldExit())
        {
            try
            {
                wait (1);
                const auto to = clock() + 1000;
                box.read (source);
                const auto& window = sequencer.messagesIn (source, from, to);
                for (int i = 0; i < window.count; ++i)
                {
                    const auto& m = window.messages[(size_t) i];
                    const auto early = m.micros - clock();
                    if (early > 0)
                        juce::Thread::sleep ((int) (early / 1000));
                    output->sendMessageNow (juce::MidiMessage (m.bytes.data(), m.size));
                }
                from = to;
            }
            catch (...)
            {
                // A failing driver: keep the thread alive and try the next window.
            }
        }
    }

    std::unique_ptr<juce::MidiOutput> output;
    const TimecodeSourceBox& box;
    const Clock clock;
    TimecodeSource source;
    MtcSequencer sequencer;
};
} // namespace

std::unique_ptr<MtcPort> MtcPort::open (const juce::String& name, const TimecodeSourceBox& source,
                                        Clock clock, juce::String& error)
{
    for (const auto& device : juce::MidiOutput::getAvailableDevices())
        if (device.name == name)
        {
            if (auto out = juce::MidiOutput::openDevice (device.identifier))
                return std::make_unique<JuceMtcPort> (std::move (out), source, clock);
            error = "the MIDI output does not open";
            return nullptr;
        }
    error = "no MIDI output of that name";
    return nullptr;
}

} // namespace timecode
