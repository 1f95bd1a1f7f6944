// JUCE's X11 window system (XWindowSystem, X11Symbols) is declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "X11SizeHints.h"

void publishSizeLimits (juce::Component& window, const juce::ComponentBoundsConstrainer& limits)
{
    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (peer == nullptr || display == nullptr)
        return;

    // The hints describe the client area, which is what the limits hold: physical pixels.
    const auto bounds =
        juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds());
    const auto scale = peer->getPlatformScaleFactor();
    const auto physical = [scale] (int size) { return juce::jmax (1, (int) (scale * size)); };

    auto& x11 = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    if (auto* hints = x11.xAllocSizeHints())
    {
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = bounds.getX();
        hints->y = bounds.getY();
        hints->width = bounds.getWidth();
        hints->height = bounds.getHeight();
        hints->min_width = physical (limits.getMinimumWidth());
        hints->min_height = physical (limits.getMinimumHeight());
        hints->max_width = physical (limits.getMaximumWidth());
        hints->max_height = physical (limits.getMaximumHeight());
        x11.xSetWMNormalHints (display, (::Window) peer->getNativeHandle(), hints);
        x11.xFree (hints);
    }
}
