// JUCE's X11 window system (XWindowSystem) is declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "GlSupport.h"

#include <GL/glx.h>

namespace glSupport
{
juce::String whyNoContext()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return "no X display";

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    int errorBase = 0, eventBase = 0;
    if (! glXQueryExtension (display, &errorBase, &eventBase))
        return "the X server has no GLX extension";

    // What JUCE asks for at the least: a double-buffered RGBA visual, 8 bits a channel.
    const int attributes[] = { GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True,
                               GLX_RED_SIZE,    8,            GLX_GREEN_SIZE,   8,
                               GLX_BLUE_SIZE,   8,            GLX_ALPHA_SIZE,   8,
                               None };
    int count = 0;
    auto* configs = glXChooseFBConfig (display, juce::X11Symbols::getInstance()->xDefaultScreen (display),
                                       attributes, &count);
    if (configs != nullptr)
        juce::X11Symbols::getInstance()->xFree (configs);
    if (configs == nullptr || count == 0)
        return "no GLX framebuffer configuration with 8-bit RGBA";
    return {};
}

} // namespace glSupport
