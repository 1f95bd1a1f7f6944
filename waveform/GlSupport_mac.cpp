#include "GlSupport.h"

namespace glSupport
{
juce::String whyNoContext()
{
    return {}; // every Mac has OpenGL; a context that does not start is caught by its deadline
}
} // namespace glSupport
