// A waveform view in a window, read back from the screen (what the DJ sees, not what a context
// drew): under Wine 8 a view that draws through OpenGL renders right into its child window and
// the screen stays black; the views must draw where they are seen.

#include "../waveform/CacheFileWriter.h"

#include "waveform/WaveformComponent.h"
#include "window/RepaintDelivery.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

#include <windows.h>

namespace
{
constexpr int viewX = 60, viewY = 60, viewW = 400, viewH = 100, points = 1001;

/** The screen's pixel, as the window system shows it. */
juce::Colour screenPixel (int x, int y)
{
    const auto screen = GetDC (nullptr);
    const auto pixel = GetPixel (screen, x, y);
    ReleaseDC (nullptr, screen);
    return juce::Colour (GetRValue (pixel), GetGValue (pixel), GetBValue (pixel));
}

struct ViewWindow : juce::Component
{
    WaveformComponent view;

    ViewWindow()
    {
        setOpaque (true);
        addAndMakeVisible (view);
        setBounds (viewX, viewY, viewW, viewH);
        view.setBounds (getLocalBounds());
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};
} // namespace

TEST (ViewOnScreen, AWaveformViewShowsItsWaveformAndPlayheadOnTheScreen)
{
    const RepaintDelivery delivery;
    const auto id = zvtest::testWaveformId (1);
    zvtest::colouredStrokes (points, 100, -100,
                             [] (int) { return std::array<juce::uint8, 3> { 0, 255, 0 }; })
        .writeAs (id);

    ViewWindow window;
    window.view.normalizedPosition.store (0.5);

    // The middle column is the white playhead; a quarter in, the green strokes.
    const int centreX = viewX + viewW / 2, middleY = viewY + viewH / 2;
    const auto shown = [&]
    {
        window.view.loadFromFile (id, false); // as the update tick does, until it is built
        const auto playhead = screenPixel (centreX, middleY);
        const auto stroke = screenPixel (viewX + viewW / 4, middleY);
        return playhead.getBrightness() > 0.9f && stroke.getGreen() > 100 && stroke.getRed() < 100;
    };
    for (int waited = 0; waited < 10000 && ! shown(); waited += 50)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_TRUE (window.view.isLoaded());
    EXPECT_TRUE (shown()) << "on the screen: playhead "
                          << screenPixel (centreX, middleY).toDisplayString (false)
                          << ", a quarter in " << screenPixel (viewX + viewW / 4, middleY).toDisplayString (false)
                          << (window.view.drawsInSoftware() ? " (software)" : " (OpenGL)");
}
