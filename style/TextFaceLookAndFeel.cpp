/*
 * Keeps LookAndFeel_V4's look but passes each label's font through fontForLabelText, so every
 * label it draws gets a face covering its text.
 */
#include "TextFaceLookAndFeel.h"

#include "style/SystemFont.h"
#include "style/TextFaces.h"

TextFaceLookAndFeel::TextFaceLookAndFeel()
{
    setSystemSansSerifTypefaceName (*this);
}

TextFaceLookAndFeel::~TextFaceLookAndFeel() = default;

TextFaceLookAndFeel& TextFaceLookAndFeel::getInstance()
{
    static TextFaceLookAndFeel instance;
    return instance;
}

juce::Font TextFaceLookAndFeel::getLabelFont (juce::Label& label)
{
    return fontForLabelText (label, juce::LookAndFeel_V4::getLabelFont (label));
}
