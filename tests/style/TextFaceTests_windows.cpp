// Deck titles in the faces GDI draws them with (JUCE 7 under MinGW has no DirectWrite and no
// per-character fallback): the face chosen for each title draws every character, at the size of
// the face it stands in for. Drawn into images by JUCE's software renderer, as the program does
// under Wine.

#include "CjkTitles.h"
#include "PixelProbe.h"

#include "style/FaceCoverage.h"
#include "style/TextFaces.h"

#include <gtest/gtest.h>

namespace
{
constexpr float titleHeight = 40.0f;

/** `text` as a label draws it, with room for a title at `titleHeight`. */
juce::Image render (const juce::Font& font, const juce::String& text)
{
    return zvtest::renderText (font, text, { 900, 120 });
}

/** The rows from the topmost to the bottommost lit pixel (0 when nothing is lit). */
int inkHeight (const juce::Image& image)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
            {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

/** The font TextFaces gives `text` once its lookup has finished. */
juce::Font fontFor (const juce::Font& specified, const juce::String& text)
{
    auto& faces = TextFaces::getInstance();
    faces.fontFor (specified, text, nullptr);
    for (int waited = 0; waited < 20000 && ! faces.isKnown (specified, text); waited += 20)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (faces.isKnown (specified, text)) << text;
    return faces.fontFor (specified, text, nullptr);
}
} // namespace

TEST (WindowsTextFaces, EveryTitleDrawsAllItsCharactersAtTheSizeOfAnAsciiTitle)
{
    const juce::Font specified (titleHeight, juce::Font::plain);
    // Capitals and ascenders without descenders: the height a title's letters stand.
    const juce::String probe ("HDklt");
    const auto wanted = inkHeight (render (specified, probe));
    ASSERT_GT (wanted, 15) << specified.getTypefacePtr()->getName();

    for (const auto& title : {
             juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 del R\xc3\xado")),
             juce::String (juce::CharPointer_UTF8 ("Los Hermanos \xc3\x91\xc3\xba")),
             juce::String (juce::CharPointer_UTF8 ("\xc3\x9c" "bergang")),
             juce::String (juce::CharPointer_UTF8 ("\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1")),
             zvtest::cjk::tokyo, zvtest::cjk::seoul })
    {
        const auto font = fontFor (specified, title);
        const auto family = font.getTypefacePtr()->getName();
        SCOPED_TRACE ((title + " in " + family + " at " + juce::String (font.getHeight()))
                          .toStdString());

        // The title's face draws Latin letters as tall as the face it stands in for.
        const auto height = inkHeight (render (font, probe));
        EXPECT_GT (height, wanted * 0.85f) << "as tall as " << wanted;
        EXPECT_LT (height, wanted * 1.2f) << "as tall as " << wanted;

        // Each of its characters leaves ink of a letter's height.
        for (auto p = title.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c == ' ')
                continue;
            const auto letter = juce::String::charToString (c);
            const auto image = render (font, letter);
            EXPECT_GT (inkHeight (image), wanted * 0.4f) << "character " << (int) c;
        }
    }

    // Drawn as boxes or not at all, a title and its twin with two characters swapped look alike.
    for (const auto& [title, swapped] : { std::pair { zvtest::cjk::tokyo, zvtest::cjk::tokyoSwapped },
                                          std::pair { zvtest::cjk::seoul, zvtest::cjk::seoulSwapped } })
        EXPECT_FALSE (zvtest::sameImage (render (fontFor (specified, title), title),
                                         render (fontFor (specified, swapped), swapped)))
            << title;
}
