// The rule that decides whether an OpenGL context can draw the views' copy, on the version texts
// real drivers give.

#include "waveform/GlSupport.h"

#include <gtest/gtest.h>

TEST (GlSupport, ACopyNeedsOpenGl3OrFramebufferObjects)
{
    struct Case
    {
        const char* version;
        bool framebufferObjects;
        const char* why;
    };
    const Case cases[] = {
        { "4.5 (Compatibility Profile) Mesa 22.3.6", false, "" },
        { "4.6.0 NVIDIA 535.54.03", false, "" },
        { "3.0 Mesa 22.3.6", false, "" },
        { "2.1 Mesa 22.3.6", true, "" },
        { "2.1 Mesa 22.3.6", false, "OpenGL 2.1 without framebuffer blits" },
        { "1.1.0", true, "OpenGL 1.1 without framebuffer blits" }, // Windows' GDI renderer
        { nullptr, false, "OpenGL 0.0 without framebuffer blits" },  // no answer at all
    };
    for (const auto& c : cases)
        EXPECT_EQ (glSupport::whyUnusable (c.version, c.framebufferObjects), juce::String (c.why))
            << (c.version != nullptr ? c.version : "(none)") << ", " << c.framebufferObjects;
}
