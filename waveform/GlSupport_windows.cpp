#include "GlSupport.h"

namespace glSupport
{
juce::String whyNoContext()
{
    return {}; // only trying tells: see contextFailed
}

bool contextFailed (const juce::OpenGLContext& context)
{
    // JUCE makes the native context at once when its component shows, and drops it again when
    // no pixel format or WGL context could be had.
    return context.isAttached() && context.getRawContext() == nullptr;
}
} // namespace glSupport
