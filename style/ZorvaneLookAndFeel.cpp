/*
 * Draws the application's dark style from one shared look-and-feel. The constructor fills the
 * colour table for labels, buttons, editors, combo boxes, popup menus and scroll bars. The draw
 * overrides paint buttons, toggle switches and combo boxes from the header's colour constants.
 * Label fonts go through fontForLabelText, so each label gets a face covering its text.
 */
#include "ZorvaneLookAndFeel.h"

#include "SystemFont.h"
#include "TextFaces.h"

ZorvaneLookAndFeel::ZorvaneLookAndFeel()
{
    setSystemSansSerifTypefaceName (*this);

    const juce::Colour white (0xffffffff), black (0xff000000), transparent (0x00000000);

    setColour (juce::Label::textColourId, juce::Colour (label));
    setColour (juce::TextButton::textColourOffId, white);
    setColour (juce::TextButton::textColourOnId, white);
    setColour (juce::TextEditor::backgroundColourId, black);
    setColour (juce::TextEditor::textColourId, white);
    setColour (juce::TextEditor::outlineColourId, juce::Colour (outline));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff787878));
    setColour (juce::ComboBox::backgroundColourId, black);
    setColour (juce::ComboBox::textColourId, white);
    setColour (juce::ComboBox::outlineColourId, juce::Colour (outline));
    setColour (juce::ComboBox::arrowColourId, white);
    setColour (juce::PopupMenu::backgroundColourId, black);
    setColour (juce::PopupMenu::textColourId, white);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff464646));
    setColour (juce::PopupMenu::highlightedTextColourId, white);
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff4b4b4b));
    // Track and background are transparent, so only the thumb is drawn over the component beneath.
    setColour (juce::ScrollBar::trackColourId, transparent);
    setColour (juce::ScrollBar::backgroundColourId, transparent);
}

ZorvaneLookAndFeel::~ZorvaneLookAndFeel() = default;

ZorvaneLookAndFeel& ZorvaneLookAndFeel::getInstance()
{
    static ZorvaneLookAndFeel instance;
    return instance;
}

void ZorvaneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                               const juce::Colour&,
                                               bool shouldDrawButtonAsHighlighted,
                                               bool shouldDrawButtonAsDown)
{
    auto fill = juce::Colour (redFill);
    // Pressed wins over hovered: 0.2 brighter when down, 0.1 when only hovered.
    if (shouldDrawButtonAsDown)
        fill = fill.brighter (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        fill = fill.brighter (0.1f);

    // The inset of one pixel per side keeps the 2-pixel border, stroked centred on the rectangle's
    // edge, inside the button. jmax keeps the size at zero for a button 2 pixels or smaller.
    const juce::Rectangle<float> r (1.0f, 1.0f, (float) juce::jmax (button.getWidth() - 2, 0),
                                    (float) juce::jmax (button.getHeight() - 2, 0));
    g.setColour (fill);
    g.fillRoundedRectangle (r, 2.0f);
    g.setColour (juce::Colour (red));
    g.drawRoundedRectangle (r, 2.0f, 2.0f);
}

void ZorvaneLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool,
                                           bool)
{
    const int w = button.getWidth(), h = button.getHeight();
    // Example: a 200-wide button gets a 60-pixel switch, an 80-wide one a 40-pixel switch, and the
    // rest goes to the name.
    const int switchWidth = juce::jmin (w / 2, 60);

    g.setColour (juce::Colour (label));
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 18.0f, juce::Font::plain));
    // The name area stops 4 pixels before the switch; a name that does not fit is shortened with
    // an ellipsis.
    g.drawText (button.getButtonText(),
                juce::Rectangle<float> (2.0f, 0.0f, (float) juce::jmax (w - switchWidth - 4, 0),
                                        (float) juce::jmax (h, 0)),
                juce::Justification::centredLeft, true);

    const bool on = button.getToggleState();
    // Example: width 200, height 30 and a 60-pixel slot give a box at x 142, y 3, 56 by 24, inset
    // 2 from the slot's sides and 3 from top and bottom.
    const juce::Rectangle<float> sw ((float) (w - switchWidth + 2), 3.0f,
                                     (float) juce::jmax (switchWidth - 4, 0),
                                     (float) juce::jmax (h - 6, 0));
    g.setColour (juce::Colour (on ? yellowFill : redFill));
    g.fillRect (sw);
    g.setColour (juce::Colour (on ? yellow : red));
    g.drawRect (sw, 2.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText (on ? "Enabled" : "Disabled", sw, juce::Justification::centred, true);
}

void ZorvaneLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int,
                                       int buttonW, int, juce::ComboBox& box)
{
    g.setColour (juce::Colour (0xff2d2d2d));
    g.fillRect (juce::Rectangle<int> (0, 0, width, height));

    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    // cx lies half a button width in from the right edge, so the arrows are centred on the button
    // part of the box.
    const float cx = (float) width - (float) buttonW * 0.5f;
    const float cy = (float) height * 0.5f;

    juce::Path arrows;
    // Two triangles 10 wide and 6 tall, their bases 3 pixels above and below the centre, pointing
    // up and down.
    arrows.addTriangle (cx - 5.0f, cy - 3.0f, cx + 5.0f, cy - 3.0f, cx, cy - 9.0f);
    arrows.addTriangle (cx - 5.0f, cy + 3.0f, cx + 5.0f, cy + 3.0f, cx, cy + 9.0f);
    g.fillPath (arrows);
}

juce::Font ZorvaneLookAndFeel::getLabelFont (juce::Label& label)
{
    return fontForLabelText (label, juce::LookAndFeel_V4::getLabelFont (label));
}
