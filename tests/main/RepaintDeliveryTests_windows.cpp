// A component's repaint on Windows waits for the display's next refresh, which JUCE learns of
// through DXGI; under Wine 8 that wait is never answered, and without RepaintDelivery a window
// draws only when the window system asks (shown, uncovered), never for a repaint of its own:
// the update tick's titles, counters and views drawn in software stayed as they were.

#include "window/RepaintDelivery.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace
{
struct PaintCounter : juce::Component
{
    int paints = 0;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkgrey);
    }
};

/** A top-level window on the desktop, shown and painted once by the window system's own ask. */
std::unique_ptr<PaintCounter> openWindow()
{
    auto window = std::make_unique<PaintCounter>();
    window->setBounds (40, 40, 320, 200);
    window->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window->setVisible (true);
    return window;
}

bool runUntil (const std::function<bool()>& done, int limitMs)
{
    for (int waited = 0; waited < limitMs && ! done(); waited += 20)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return done();
}

/** Asks `window` to repaint three times, one after the other, and says whether each ask was
    painted within a generous bound. */
void expectRepaintsArePainted (PaintCounter& window)
{
    ASSERT_TRUE (runUntil ([&window] { return window.paints > 0; }, 5000))
        << "the window was never painted (no display?)";
    // What the window system still has to say about the new window is said first.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    for (int ask = 1; ask <= 3; ++ask)
    {
        SCOPED_TRACE (ask);
        const auto before = window.paints;
        window.repaint();
        EXPECT_TRUE (runUntil ([&window, before] { return window.paints > before; }, 2000))
            << "a repaint was never painted";
    }
}
} // namespace

TEST (RepaintDelivery, RepaintsOfAWindowOpenedBeforeOrAfterItArePainted)
{
    for (const bool windowFirst : { true, false })
    {
        SCOPED_TRACE (windowFirst ? "window opened first" : "window opened after");
        std::unique_ptr<PaintCounter> window;
        if (windowFirst)
            window = openWindow();
        RepaintDelivery delivery;
        if (! windowFirst)
            window = openWindow();

        expectRepaintsArePainted (*window);
        window->removeFromDesktop();
    }
}
