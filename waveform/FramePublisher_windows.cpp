#include "FramePublisher.h"

#include "waveform/NoFrameSharing.h"

namespace framePublishing
{
bool isAvailable()
{
    return false;
}

juce::String switchText()
{
    return "Frame sharing is not available in this build (use the overlay page)";
}

std::unique_ptr<TextureShare> create (const juce::String&, int, int)
{
    return std::make_unique<NoFrameSharing>();
}
} // namespace framePublishing
