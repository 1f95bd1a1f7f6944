#include "IconButton.h"

void IconButton::setIcon (std::unique_ptr<juce::Drawable> drawable)
{
    icon = std::move (drawable);
    if (icon != nullptr)
        icon->replaceColour (juce::Colours::black, iconColour);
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
    const auto p = e.getPosition();
    if (p.x >= 0 && p.y >= 0 && p.x < getWidth() && p.y < getHeight() && onClick != nullptr)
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
        const auto pad = (float) juce::roundToInt (bounds.getWidth() * 0.15f);
        const auto area = bounds.reduced (pad).withWidth (juce::jmax (0.0f, bounds.getWidth() - 2 * pad))
                              .withHeight (juce::jmax (0.0f, bounds.getHeight() - 2 * pad));
        icon->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
    }
}
