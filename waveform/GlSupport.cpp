#include "GlSupport.h"

namespace glSupport
{
juce::String whyUnusable (const char* versionText, bool hasFramebufferObjects)
{
    // "4.5 (Compatibility Profile) Mesa 22.3.6", "4.6.0 NVIDIA 535.0", "1.1.0" alike.
    const auto version =
        juce::String (versionText != nullptr ? versionText : "").upToFirstOccurrenceOf (" ", false, false);
    const int major = version.upToFirstOccurrenceOf (".", false, false).getIntValue();
    const int minor = version.fromFirstOccurrenceOf (".", false, false).getIntValue();
    if (major >= 3 || (major == 2 && hasFramebufferObjects))
        return {};
    return "OpenGL " + juce::String (major) + "." + juce::String (minor) + " without framebuffer blits";
}
} // namespace glSupport
