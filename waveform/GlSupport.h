#pragma once

#include <juce_opengl/juce_opengl.h>

/** What the window system says about OpenGL for a component, asked before and after its
    context is attached. One implementation per platform (GlSupport_x11.cpp, _windows.cpp,
    _mac.cpp).

    Before: JUCE's X11 context, when the display offers no GLX framebuffer configuration (an X
    server without the GLX extension, as on many remote desktops), still goes on to make a
    context from the configuration it did not get, on its render thread, and the program ends.
    So where that can be told beforehand, a context is never attached. After: JUCE's Win32
    context reports a context it could not make by having none, and never renders. */
namespace glSupport
{
/** [message thread] Empty when a window on this display may get a GL context, as far as can be
    told without making one; else why it cannot (for the log). */
juce::String whyNoContext();

/** [message thread] True when `context`, attached to a component that is showing with a size,
    is known to have failed to make its native context (never true where the platform only
    shows that by not rendering). */
bool contextFailed (const juce::OpenGLContext& context);
} // namespace glSupport
