#include "FramePublisher.h"

#include "waveform/NoFrameSharing.h"
#include "waveform/SyphonTextureShare.h"

namespace framePublishing
{
bool isAvailable()
{
#if ZV_HAS_SYPHON
    return true;
#else
    return false;
#endif
}

juce::String switchText()
{
    return isAvailable() ? "Publish waveforms via Syphon (1080p)"
                         : "Frame sharing is not available in this build (use the overlay page)";
}

std::unique_ptr<TextureShare> create (const juce::String& serverName, int, int)
{
#if ZV_HAS_SYPHON
    return std::make_unique<SyphonTextureShare> (serverName);
#else
    juce::ignoreUnused (serverName);
    return std::make_unique<NoFrameSharing>();
#endif
}
} // namespace framePublishing
