// The settings window's text boxes draw Chinese, Japanese and Korean text in a face that has
// the glyphs, as pixels: the same characters in two orders must render differently (the
// missing-glyph box would render them alike).

#include "settings_ui/SettingsWindowComponent.h"
#include "style/TextFaces.h"

#include "CjkTitles.h"
#include "PixelProbe.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>

using namespace zvtest::cjk;
using zvtest::sameImage;

namespace
{
int inkPixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                ++count;
    return count;
}

/** The first characters of a text box: its left part, inside the border. */
juce::Image leftPart (juce::Component& box)
{
    const auto image = box.createComponentSnapshot (box.getLocalBounds());
    return image.getClippedImage ({ 2, 2, 48, juce::jmax (1, box.getHeight() - 4) }).createCopy();
}

struct Window
{
    Window() { component.setSize (700, 470); }

    juce::AudioDeviceManager deviceManager;
    SettingsWindowComponent component { Settings(), deviceManager };
};

/** Shows `text` in the window's text boxes as a user would put it there, waits until each box
    is drawn in its face, and returns the left part of each box, each on its own page. */
std::vector<juce::Image> renderTextBoxes (const juce::String& text)
{
    Window w;
    auto& c = w.component;

    for (auto* editor : { &c.listenPortEditor, &c.gainEditor, &c.oscPortEditor })
        editor->setText (text, true); // notifies, as typing does
    c.oscIpBox.setText (text, juce::dontSendNotification);
    c.toxPathLabel.setText (text, juce::dontSendNotification);

    const std::pair<juce::Component*, SettingsWindowComponent::Page> boxes[] = {
        { &c.listenPortEditor, SettingsWindowComponent::mainPage },
        { &c.gainEditor, SettingsWindowComponent::audioPage },
        { &c.oscPortEditor, SettingsWindowComponent::oscPage },
        { &c.oscIpBox, SettingsWindowComponent::oscPage },
        { &c.toxPathLabel, SettingsWindowComponent::touchEnginePage },
    };

    const juce::Font probe (14.0f); // the editors' and labels' specified face
    std::vector<juce::Image> parts;
    for (const auto& [box, page] : boxes)
    {
        c.showPage (page);
        box->createComponentSnapshot (box->getLocalBounds()); // the first paint asks
        EXPECT_TRUE (zvtest::pumpUntil ([&]
                                        { return TextFaces::getInstance().isKnown (probe, text); },
                                        20000));
        zvtest::pumpFor (50); // the editors' change messages and the answers' repaints
        parts.push_back (leftPart (*box));
    }
    return parts;
}
} // namespace

TEST (SettingsTextFaces, TextBoxesRenderChineseJapaneseAndKorean)
{
    const char* names[] = { "listen port", "gain", "OSC port", "OSC address", ".tox path" };
    for (const auto& [text, swapped] :
         { std::pair { tokyo, tokyoSwapped }, std::pair { seoul, seoulSwapped } })
    {
        SCOPED_TRACE (text);
        const auto inOrder = renderTextBoxes (text);
        const auto reversed = renderTextBoxes (swapped);
        ASSERT_EQ (inOrder.size(), reversed.size());
        for (size_t i = 0; i < inOrder.size(); ++i)
        {
            SCOPED_TRACE (names[i]);
            EXPECT_FALSE (sameImage (inOrder[i], reversed[i]));
            EXPECT_GT (inkPixels (inOrder[i]), 30);
        }
    }
}

// Back to plain text, an editor returns to its own face.
TEST (SettingsTextFaces, EditorReturnsToItsFaceForPlainText)
{
    Window w;
    auto& editor = w.component.oscPortEditor;
    const auto specified = editor.getFont();

    editor.setText (tokyo, true);
    ASSERT_TRUE (zvtest::pumpUntil (
        [&] { return editor.getFont().getTypefaceName() != specified.getTypefaceName(); }, 20000));

    editor.setText ("9000", true);
    ASSERT_TRUE (zvtest::pumpUntil (
        [&] { return editor.getFont().getTypefaceName() == specified.getTypefaceName(); }, 20000));
}
