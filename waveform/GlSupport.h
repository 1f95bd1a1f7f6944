#pragma once

#include <juce_core/juce_core.h>

/** Whether a window here can have an OpenGL context the views can use, asked before a context
    is attached. One implementation per platform (GlSupport_x11.cpp, _windows.cpp, _mac.cpp).

    It must be asked first: JUCE 7.0.5 does not survive a context it cannot make. Its X11 context,
    on a display without a GLX framebuffer configuration (an X server without the GLX extension,
    as on many remote desktops), goes on with a window it never made and the program ends with an
    X error; its Win32 context, when no pixel format or WGL context can be had, drops the native
    context and then moves it. */
namespace glSupport
{
/** [message thread] Empty when a window on this display may get a usable GL context, as far as
    can be told without attaching one; else why not (for the log). */
juce::String whyNoContext();

/** Why a context whose GL_VERSION reads `versionText` cannot draw the views' copy (it needs
    framebuffer blits: OpenGL 3.0, or 2.x with framebuffer objects); empty when it can. The one
    rule, for the platform's question beforehand and the context's own once it started. Any
    thread. */
juce::String whyUnusable (const char* versionText, bool hasFramebufferObjects);
} // namespace glSupport
