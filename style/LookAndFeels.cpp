/*
 * Defines the constructors, getInstance functions and drawing overrides of the four look-and-feel
 * classes. Each constructor names ".AppleSystemUIFont" as the default sans-serif typeface. Each
 * getInstance returns a single function-local static. Each override passes every argument
 * unchanged to LookAndFeel_V4, so buttons, toggles and combo boxes are drawn as the framework
 * draws them.
 */
#include "LookAndFeels.h"

// Placeholder drawing: the framework's own, until the application's style lands.

ZorvaneLookAndFeel::ZorvaneLookAndFeel() { setDefaultSansSerifTypefaceName (".AppleSystemUIFont"); }
// The static is built on the first call, with thread-safe initialisation, and is destroyed at
// program exit; any component still pointing at it then must have cleared its look-and-feel first.
ZorvaneLookAndFeel& ZorvaneLookAndFeel::getInstance() { static ZorvaneLookAndFeel instance; return instance; }
void ZorvaneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& c, bool h, bool d)
{ LookAndFeel_V4::drawButtonBackground (g, b, c, h, d); }
void ZorvaneLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool h, bool d)
{ LookAndFeel_V4::drawToggleButton (g, b, h, d); }
// bx, by, bw and bh are the arrow-button area and are forwarded as received.
void ZorvaneLookAndFeel::drawComboBox (juce::Graphics& g, int w, int h, bool down, int bx, int by, int bw, int bh, juce::ComboBox& box)
{ LookAndFeel_V4::drawComboBox (g, w, h, down, bx, by, bw, bh, box); }

SidebarButtonLookAndFeel::SidebarButtonLookAndFeel() { setDefaultSansSerifTypefaceName (".AppleSystemUIFont"); }
SidebarButtonLookAndFeel& SidebarButtonLookAndFeel::getInstance() { static SidebarButtonLookAndFeel instance; return instance; }
void SidebarButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& c, bool h, bool d)
{ LookAndFeel_V4::drawButtonBackground (g, b, c, h, d); }

// As with the other classes here, the constructor only sets the typeface name and configures no
// colours.
MatrixToggleLookAndFeel::MatrixToggleLookAndFeel() { setDefaultSansSerifTypefaceName (".AppleSystemUIFont"); }
MatrixToggleLookAndFeel& MatrixToggleLookAndFeel::getInstance() { static MatrixToggleLookAndFeel instance; return instance; }
void MatrixToggleLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& c, bool h, bool d)
{ LookAndFeel_V4::drawButtonBackground (g, b, c, h, d); }
void MatrixToggleLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool h, bool d)
{ LookAndFeel_V4::drawButtonText (g, b, h, d); }

ReducedRoundButtonLookAndFeel::ReducedRoundButtonLookAndFeel() { setDefaultSansSerifTypefaceName (".AppleSystemUIFont"); }
ReducedRoundButtonLookAndFeel& ReducedRoundButtonLookAndFeel::getInstance() { static ReducedRoundButtonLookAndFeel instance; return instance; }
void ReducedRoundButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& c, bool h, bool d)
{ LookAndFeel_V4::drawButtonBackground (g, b, c, h, d); }
