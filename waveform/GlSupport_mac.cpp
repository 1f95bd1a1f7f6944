#include "GlSupport.h"

namespace glSupport
{
juce::String whyNoContext()
{
    return {};
}

bool contextFailed (const juce::OpenGLContext&)
{
    return false; // a failed context shows by never starting, which the caller watches for
}
} // namespace glSupport
