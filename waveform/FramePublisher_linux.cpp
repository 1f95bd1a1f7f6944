#include "FramePublisher.h"

#include "waveform/GStreamerTextureShare.h"

namespace framePublishing
{
bool isAvailable()
{
    return true;
}

juce::String switchText()
{
    return "Publish waveforms via Syphon (1080p)";
}

std::unique_ptr<TextureShare> create (const juce::String& serverName, int frameWidth,
                                      int frameHeight)
{
    return std::make_unique<GStreamerTextureShare> (serverName, frameWidth, frameHeight);
}
} // namespace framePublishing
