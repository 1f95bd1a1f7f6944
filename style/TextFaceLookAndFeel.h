#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework's own look (LookAndFeel_V4, dark scheme) for labels whose text may be in any
    script: each label is drawn in a face that covers its text (see TextFaces). Set on the
    minideck's track labels. One instance, reached through getInstance(); components detach it
    before they are destroyed. */
class TextFaceLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TextFaceLookAndFeel();
    ~TextFaceLookAndFeel() override;

    static TextFaceLookAndFeel& getInstance();

    juce::Font getLabelFont (juce::Label&) override;

private:
    JUCE_DECLARE_NON_COPYABLE (TextFaceLookAndFeel)
};
