#include "IconButton.h"

void IconButton::setIcon (std::unique_ptr<juce::Drawable> drawable)
{
    icon = std::move (drawable);
    if (icon != nullptr)
        icon->replaceColour (juce::Colour (0xff000000), iconColour);
    repaint();
}

void IconButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void IconButton::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    repaint();

    // The position is relative to this button even when the mouse was dragged off it.
    const auto p = e.getPosition();
    const bool inside = p.x >= 0 && p.y >= 0 && p.x < getWidth() && p.y < getHeight();
    if (inside && onClick != nullptr)
        onClick();
}

void IconButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (pressed ? backgroundColour.darker (0.4f) : backgroundColour);
    g.fillRect (bounds);
    g.setColour (outlineColour);
    g.drawRect (bounds, 2.0f);

    if (icon != nullptr)
    {
        // The width sets the padding in both directions; reduced() keeps the size from going
        // negative, and an icon with empty bounds of its own is drawn untransformed.
        const auto pad = (float) juce::roundToInt (bounds.getWidth() * 0.15f);
        icon->drawWithin (g, bounds.reduced (pad), juce::RectanglePlacement::centred, 1.0f);
    }
}
