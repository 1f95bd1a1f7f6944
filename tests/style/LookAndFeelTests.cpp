// Drawing rules of the four look-and-feel classes, checked on rendered pixels.

#include "PixelProbe.h"

#include "style/LookAndFeels.h"

#include <gtest/gtest.h>

using zvtest::argbAt;
using zvtest::hex;

namespace
{
// Clearing the image makes every pixel that nothing draws read as 0, so probes see only what the
// look-and-feel painted.
juce::Image blankImage (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true);
}

// Renders a button background with explicit hover/down flags (the mouse state of a real button
// cannot be forced without a window).
juce::Image drawBackground (juce::LookAndFeel& lf, juce::Button& button, bool highlighted,
                            bool down, juce::Colour passed = juce::Colour (0xff1f1f1f))
{
    // Calls the look-and-feel directly instead of painting the button, so the hover and down flags
    // given here are the only mouse state the drawing sees. The fill passed in defaults to
    // 0xff1f1f1f.
    auto image = blankImage (button.getWidth(), button.getHeight());
    juce::Graphics g (image);
    lf.drawButtonBackground (g, button, passed, highlighted, down);
    return image;
}

// A fresh toggle per call, so no toggle state or size carries over between cases.
juce::Image snapshotToggle (int w, int h, bool on)
{
    juce::ToggleButton toggle ("Publish");
    toggle.setLookAndFeel (&ZorvaneLookAndFeel::getInstance());
    toggle.setToggleState (on, juce::dontSendNotification);
    toggle.setSize (w, h);
    auto image = toggle.createComponentSnapshot (toggle.getLocalBounds(), true, 1.0f);
    // Detaches the shared look-and-feel before the local toggle is destroyed at the end of the
    // function.
    toggle.setLookAndFeel (nullptr);
    return image;
}
} // namespace

// Each getInstance returns the same object on every call. The tests below rely on this when they
// compare a component's look-and-feel by address.
TEST (LookAndFeel, EachClassHasOneInstance)
{
    EXPECT_EQ (&ZorvaneLookAndFeel::getInstance(), &ZorvaneLookAndFeel::getInstance());
    EXPECT_EQ (&SidebarButtonLookAndFeel::getInstance(), &SidebarButtonLookAndFeel::getInstance());
    EXPECT_EQ (&MatrixToggleLookAndFeel::getInstance(), &MatrixToggleLookAndFeel::getInstance());
    EXPECT_EQ (&ReducedRoundButtonLookAndFeel::getInstance(),
               &ReducedRoundButtonLookAndFeel::getInstance());
}

TEST (LookAndFeel, ApplicationColoursAreSet)
{
    auto& lf = ZorvaneLookAndFeel::getInstance();
    // Each entry pairs a colour id with the ARGB value the app look-and-feel must return for it.
    // The loop compares hex strings, so a failure prints readable colours and names the id in hex.
    const std::pair<int, juce::uint32> expected[] = {
        { juce::Label::textColourId, 0xffdcdcdc },
        { juce::TextButton::textColourOffId, 0xffffffff },
        { juce::TextButton::textColourOnId, 0xffffffff },
        { juce::TextEditor::backgroundColourId, 0xff000000 },
        { juce::TextEditor::textColourId, 0xffffffff },
        { juce::TextEditor::outlineColourId, 0xff5a5a5a },
        { juce::TextEditor::focusedOutlineColourId, 0xff787878 },
        { juce::ComboBox::backgroundColourId, 0xff000000 },
        { juce::ComboBox::textColourId, 0xffffffff },
        { juce::ComboBox::outlineColourId, 0xff5a5a5a },
        { juce::ComboBox::arrowColourId, 0xffffffff },
        { juce::PopupMenu::backgroundColourId, 0xff000000 },
        { juce::PopupMenu::textColourId, 0xffffffff },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff464646 },
        { juce::PopupMenu::highlightedTextColourId, 0xffffffff },
        { juce::ScrollBar::thumbColourId, 0xff4b4b4b },
        { juce::ScrollBar::trackColourId, 0x00000000 },
        { juce::ScrollBar::backgroundColourId, 0x00000000 },
    };
    for (const auto& [id, argb] : expected)
        EXPECT_EQ (hex (lf.findColour (id).getARGB()), hex (argb))
            << "colour id 0x" << juce::String::toHexString (id);

    // The sidebar look-and-feel keeps button text white whether the button is on or off.
    auto& sidebar = SidebarButtonLookAndFeel::getInstance();
    EXPECT_EQ (sidebar.findColour (juce::TextButton::textColourOffId), juce::Colours::white);
    EXPECT_EQ (sidebar.findColour (juce::TextButton::textColourOnId), juce::Colours::white);
}

TEST (LookAndFeel, RedButtonBrightensWhenHoveredOrPressed)
{
    juce::TextButton button ("Apply");
    button.setSize (80, 30);
    const auto redFill = juce::Colour (ZorvaneLookAndFeel::redFill);

    struct Case
    {
        bool highlighted, down;
        juce::Colour fill;
    };
    // Down wins over hover: both flags set give the same 0.2 brightening as down alone.
    const Case cases[] = {
        { false, false, redFill },
        { true, false, redFill.brighter (0.1f) },
        { false, true, redFill.brighter (0.2f) },
        { true, true, redFill.brighter (0.2f) },
    };
    for (const auto& c : cases)
    {
        const auto image =
            drawBackground (ZorvaneLookAndFeel::getInstance(), button, c.highlighted, c.down);
        SCOPED_TRACE (testing::Message() << "highlighted " << c.highlighted << " down " << c.down);
        EXPECT_EQ (hex (argbAt (image, 40, 15)), hex (c.fill.getARGB()));
        // With the button 80 wide, the border rectangle is (1, 1, 78, 28). Its 2-pixel line covers
        // column 1 and column 78, so both edges are probed on row 15.
        EXPECT_EQ (hex (argbAt (image, 1, 15)),
                   hex (ZorvaneLookAndFeel::red)); // 2-pixel border around (1, 1, W-2, H-2)
        EXPECT_EQ (hex (argbAt (image, 78, 15)), hex (ZorvaneLookAndFeel::red));
    }
    // Guards the table itself: if both brightenings gave the same colour, the hover and down cases
    // could not be told apart.
    EXPECT_NE (redFill.brighter (0.1f), redFill.brighter (0.2f));
}

TEST (LookAndFeel, ToggleSwitchIsHalfTheWidthUpToSixty)
{
    // Switch rectangle (W - s + 2, 3, s - 4, H - 6), s = min (W / 2, 60); its 2-pixel border lies
    // inside it, its fill is visible above the centred state text.
    struct Case
    {
        int w;
        bool on;
        int switchWidth;
    };
    // Worked case: W = 119 gives s = min (119 / 2, 60) = 59 by integer division. Then left = 119 -
    // 59 + 2 = 62 and right = 62 + 59 - 4 = 117, so the border covers columns 62 to 116.
    const Case cases[] = {
        { 100, false, 50 }, { 119, true, 59 }, { 120, false, 60 }, { 300, true, 60 }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "width " << c.w << " on " << c.on);
        const auto image = snapshotToggle (c.w, 30, c.on);
        const auto border = c.on ? ZorvaneLookAndFeel::yellow : ZorvaneLookAndFeel::red;
        const auto fill = c.on ? ZorvaneLookAndFeel::yellowFill : ZorvaneLookAndFeel::redFill;
        const int left = c.w - c.switchWidth + 2;
        const int right = left + c.switchWidth - 4; // exclusive

        EXPECT_EQ (hex (argbAt (image, left, 15)), hex (border));
        EXPECT_EQ (hex (argbAt (image, right - 1, 15)), hex (border));
        EXPECT_NE (hex (argbAt (image, left - 1, 15)), hex (border));
        EXPECT_NE (hex (argbAt (image, right, 15)), hex (border));
        // At x = left + 4 the probes step down from the top. Row 2 is above the switch, row 3 is
        // its top border, and row 5 is already fill.
        EXPECT_EQ (hex (argbAt (image, left + 4, 5)), hex (fill));
        EXPECT_EQ (hex (argbAt (image, left + 4, 3)), hex (border));
        EXPECT_NE (hex (argbAt (image, left + 4, 2)), hex (border));

        // The state text is white and stays inside the switch.
        const auto whiteInSwitch =
            zvtest::countPixels (image, { left + 2, 5, c.switchWidth - 8, 20 },
                                 [] (juce::Colour p)
                                 { return p.getBrightness() > 0.6f && p.getSaturation() < 0.2f; });
        EXPECT_GT (whiteInSwitch, 0);
    }
}

TEST (LookAndFeel, FlatToggleDrawsNoSwitch)
{
    // At 6 pixels high the switch height H - 6 is 0. Even in the on state, no yellow border or
    // fill may appear.
    const auto image = snapshotToggle (100, 6, true);
    const auto yellowPixels =
        zvtest::countPixels (image, image.getBounds(),
                             [] (juce::Colour p)
                             {
                                 return p.getARGB() == ZorvaneLookAndFeel::yellow
                                        || p.getARGB() == ZorvaneLookAndFeel::yellowFill;
                             });
    EXPECT_EQ (yellowPixels, 0);
}

TEST (LookAndFeel, ComboBoxDrawsDoubleArrowOnFlatBox)
{
    juce::ComboBox box;
    box.setLookAndFeel (&ZorvaneLookAndFeel::getInstance());
    box.setSize (200, 30);
    // The box is drawn straight into a blank image with its arrow button at x 180, 20 wide and 30
    // high. The inner scope ends the Graphics context before the image is probed.
    auto image = blankImage (200, 30);
    {
        juce::Graphics g (image);
        ZorvaneLookAndFeel::getInstance().drawComboBox (g, 200, 30, false, 180, 0, 20, 30, box);
    }
    box.setLookAndFeel (nullptr);

    // Centre line x = 200 - 10 = 190; arrows from y 6 to 12 and 18 to 24, gap in between.
    EXPECT_EQ (hex (argbAt (image, 100, 15)), "ff2d2d2d");
    EXPECT_EQ (hex (argbAt (image, 190, 15)), "ff2d2d2d");
    EXPECT_EQ (hex (argbAt (image, 190, 10)), "ffffffff");
    EXPECT_EQ (hex (argbAt (image, 190, 20)), "ffffffff");
    // Six pixels left of the centre line, row 10 is still background, so the arrow is narrower
    // than that at this height.
    EXPECT_EQ (hex (argbAt (image, 184, 10)), "ff2d2d2d");
    EXPECT_EQ (hex (argbAt (image, 0, 0)), "ff2d2d2d"); // no outline
}

TEST (LookAndFeel, SidebarSelectionWinsOverHover)
{
    juce::TextButton button ("Audio");
    button.setSize (120, 40);

    struct Case
    {
        bool selected, hovered;
        juce::uint32 fill;
    };
    // Selected gives the same fill with or without hover, and hover matters only for an unselected
    // button.
    const Case cases[] = {
        { true, true, 0xff3c3c3c },
        { true, false, 0xff3c3c3c },
        { false, true, 0xff2e2e2e },
        { false, false, 0xff1a1a1a },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "selected " << c.selected << " hovered " << c.hovered);
        button.setToggleState (c.selected, juce::dontSendNotification);
        // Every case is drawn with down set, so the fill follows only the toggle state and the
        // hover flag.
        const auto image =
            drawBackground (SidebarButtonLookAndFeel::getInstance(), button, c.hovered, true);
        EXPECT_EQ (hex (argbAt (image, 60, 20)), hex (c.fill));
        // The 1-pixel 0xff505050 border sits on column 0 and the bottom row 39. Column 1 already
        // shows the fill.
        EXPECT_EQ (hex (argbAt (image, 0, 20)), "ff505050");
        EXPECT_EQ (hex (argbAt (image, 60, 39)), "ff505050");
        EXPECT_EQ (hex (argbAt (image, 1, 20)), hex (c.fill));
    }
}

TEST (LookAndFeel, MatrixToggleFillsAndText)
{
    juce::TextButton button ("3");
    button.setSize (40, 30);
    const auto yellowFill = juce::Colour (ZorvaneLookAndFeel::yellowFill);

    struct Case
    {
        bool on, hovered;
        juce::Colour fill;
        juce::uint32 border;
    };
    // Hovering brightens the fill by 0.08 in both states. The border colour depends only on the
    // toggle state: yellow when on, 0xff5a5a5a when off.
    const Case cases[] = {
        { true, true, yellowFill.brighter (0.08f), ZorvaneLookAndFeel::yellow },
        { true, false, yellowFill, ZorvaneLookAndFeel::yellow },
        { false, true, juce::Colour (0xff2d2d2d).brighter (0.08f), 0xff5a5a5a },
        { false, false, juce::Colour (0xff2d2d2d), 0xff5a5a5a },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "on " << c.on << " hovered " << c.hovered);
        button.setToggleState (c.on, juce::dontSendNotification);
        const auto image =
            drawBackground (MatrixToggleLookAndFeel::getInstance(), button, c.hovered, false);
        EXPECT_EQ (hex (argbAt (image, 5, 15)), hex (c.fill.getARGB()));
        // A 1-pixel line centred on x = 1 covers half of columns 0 and 1.
        EXPECT_GT (juce::Colour (argbAt (image, 1, 15)).getPerceivedBrightness(),
                   c.fill.getPerceivedBrightness());
    }

    // Only the text is drawn here, into a blank image, so any pixel can be compared against the
    // text colour without a background under it.
    for (const bool on : { true, false })
    {
        button.setToggleState (on, juce::dontSendNotification);
        auto image = blankImage (40, 30);
        {
            juce::Graphics g (image);
            MatrixToggleLookAndFeel::getInstance().drawButtonText (g, button, false, false);
        }
        const auto textColour = juce::Colour (on ? ZorvaneLookAndFeel::yellow : 0xffc8c8c8);
        // Anti-aliased edges blend with transparency, so only fully covered glyph pixels equal the
        // text colour exactly. At least one such pixel must exist in each state.
        const auto fullPixels =
            zvtest::countPixels (image, image.getBounds(),
                                 [&] (juce::Colour p) { return p == textColour; });
        EXPECT_GT (fullPixels, 0) << "on " << on;
    }
}

TEST (LookAndFeel, ReducedRoundButtonUsesPassedColour)
{
    juce::TextButton button ("+");
    button.setSize (40, 40);
    const auto base = juce::Colour (0xff1f1f1f);

    struct Case
    {
        bool highlighted, down;
        juce::Colour fill;
    };
    // The colour comes from the caller, not from the look-and-feel's palette. Hover brightens it
    // by 0.2, while down darkens it by 0.2 and wins over hover.
    const Case cases[] = {
        { false, false, base },
        { true, false, base.brighter (0.2f) },
        { false, true, base.darker (0.2f) },
        { true, true, base.darker (0.2f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "highlighted " << c.highlighted << " down " << c.down);
        const auto image = drawBackground (ReducedRoundButtonLookAndFeel::getInstance(), button,
                                           c.highlighted, c.down, base);
        EXPECT_EQ (hex (argbAt (image, 20, 20)), hex (c.fill.getARGB()));
        // The middle of the top row carries the fill itself, so no outline is drawn. The top-left
        // corner pixel is only partly covered by the rounded shape, so its alpha stays below 255.
        EXPECT_EQ (hex (argbAt (image, 20, 0)), hex (c.fill.getARGB())); // no outline
        EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 255);             // rounded corner
    }
}
