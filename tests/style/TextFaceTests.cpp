// Titles in scripts the default face lacks: fontconfig's answer per text, the faces read from
// font collections, and the minideck's labels as pixels.

#include "CjkTitles.h"
#include "PixelProbe.h"
#include "TestEnvironment.h"

#include "style/FaceCoverage.h"
#include "style/FileTypeface.h"
#include "style/LookAndFeels.h"
#include "style/MinideckComponent.h"
#include "style/TextFaces.h"

#include <gtest/gtest.h>

using namespace zvtest::cjk;
using zvtest::renderText;
using zvtest::sameImage;

namespace
{
juce::String defaultFamily()
{
    return juce::Font (17.0f).getTypefacePtr()->getName();
}

bool isInk (juce::Colour p)
{
    return p.getBrightness() > 0.5f;
}

/** The area of `image` inside `area`, as its own image, for comparing two renderings. */
juce::Image crop (const juce::Image& image, juce::Rectangle<int> area)
{
    return image.getClippedImage (area).createCopy();
}

float capitalHeight (juce::Typeface& typeface)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions ("H", glyphs, offsets);
    juce::Path outline;
    typeface.getOutlineForGlyph (glyphs.getFirst(), outline);
    return outline.getBounds().getHeight();
}

/** Waits until the face for `text` is known (the lookup runs on a worker). */
void waitForFace (const juce::Font& font, const juce::String& text)
{
    ASSERT_TRUE (
        zvtest::pumpUntil ([&] { return TextFaces::getInstance().isKnown (font, text); }, 20000))
        << text;
}
} // namespace

//==============================================================================
TEST (FaceCoverage, KeepsTheDefaultFaceWhereItCoversTheText)
{
    const auto family = defaultFamily();
    for (const auto* text : { "Drift", "Midnight Drive (Extended Mix)",
                              "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 "
                              "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0", // Greek, Cyrillic
                              "Caf\xc3\xa9 \xc3\x9c" })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (findFaceCovering (family, juce::CharPointer_UTF8 (text)).has_value());
    }
}

TEST (FaceCoverage, ChoosesAnInstalledFaceForChineseJapaneseAndKorean)
{
    const auto family = defaultFamily();
    for (const auto& text : {
             tokyo, seoul,
             juce::String (
                 juce::CharPointer_UTF8 ("\xe3\x81\x82\xe3\x82\xa2 \xe4\xb8\xad\xe6\x96\x87"))
             // あア 中文
         })
    {
        SCOPED_TRACE (text);
        const auto face = findFaceCovering (family, text);
        ASSERT_TRUE (face.has_value());
        EXPECT_NE (face->family, family);
        EXPECT_TRUE (juce::File (face->path).existsAsFile()) << face->path;

        // The chosen face really has every character (read with FreeType, not fontconfig).
        const auto typeface = FileTypeface::open (juce::File (face->path), face->index);
        ASSERT_NE (typeface, nullptr);
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions (text, glyphs, offsets);
        EXPECT_EQ (glyphs.size(), text.length());
        for (int i = 0; i < text.length(); ++i)
            if (text[i] != ' ')
                EXPECT_GT (offsets[i + 1] - offsets[i], 0.0f) << "character " << i;
    }
}

TEST (FaceCoverage, HangulAndKanaPickTheirLanguagesVariant)
{
    const auto korean = findFaceCovering (defaultFamily(), seoul);
    const auto japanese =
        findFaceCovering (defaultFamily(),
                          juce::CharPointer_UTF8 ("\xe3\x81\x82 \xe6\x9d\xb1")); // あ 東
    ASSERT_TRUE (korean.has_value());
    ASSERT_TRUE (japanese.has_value());
    EXPECT_TRUE (korean->family.contains ("KR")) << korean->family;
    EXPECT_TRUE (japanese->family.contains ("JP")) << japanese->family;
}

TEST (FaceCoverage, PlainAsciiNeedsNoLookup)
{
    EXPECT_TRUE (isPlainAscii ("Midnight Drive [Live] 2026 - #1 ~ ok"));
    EXPECT_TRUE (isPlainAscii (""));
    EXPECT_FALSE (isPlainAscii (tokyo));
    EXPECT_FALSE (isPlainAscii (juce::CharPointer_UTF8 ("Caf\xc3\xa9")));
    EXPECT_FALSE (isPlainAscii ("tab\there")); // controls go through the lookup too
}

//==============================================================================
// In the default face the characters are the missing-glyph box, the same for every character,
// so the two orders render alike; in the chosen face they are different glyphs.
TEST (TextFaces, ChosenFaceDrawsGlyphsNotBoxes)
{
    const juce::Font specified (17.0f);
    for (const auto& [text, swapped] :
         { std::pair { tokyo, tokyoSwapped }, std::pair { seoul, seoulSwapped } })
    {
        SCOPED_TRACE (text);
        auto& faces = TextFaces::getInstance();
        faces.fontFor (specified, text, nullptr);
        faces.fontFor (specified, swapped, nullptr);
        waitForFace (specified, text);
        waitForFace (specified, swapped);

        const auto chosen = faces.fontFor (specified, text, nullptr);
        EXPECT_NE (chosen.getTypefacePtr()->getName(), specified.getTypefacePtr()->getName());
        // Scaled so that capitals stand as tall as in the specified face.
        EXPECT_GT (chosen.getHeight(), specified.getHeight());
        EXPECT_NEAR (chosen.getHeight() * capitalHeight (*chosen.getTypefacePtr()),
                     specified.getHeight() * capitalHeight (*specified.getTypefacePtr()), 0.05);

        // The first two characters sit in the left 40 pixels.
        const juce::Rectangle<int> twoCharacters (0, 0, 40, 30);
        const auto boxes = crop (renderText (specified, text), twoCharacters);
        const auto boxesSwapped = crop (renderText (specified, swapped), twoCharacters);
        ASSERT_TRUE (sameImage (boxes, boxesSwapped)) << "the default face draws boxes for both";

        const auto glyphs = crop (renderText (chosen, text), twoCharacters);
        const auto glyphsSwapped =
            crop (renderText (faces.fontFor (specified, swapped, nullptr), swapped), twoCharacters);
        EXPECT_FALSE (sameImage (glyphs, glyphsSwapped));
        EXPECT_FALSE (sameImage (glyphs, boxes));
        EXPECT_GT (zvtest::countPixels (glyphs, glyphs.getBounds(), isInk), 30);
    }
}

TEST (TextFaces, AnswersFromTheCacheWithoutAnotherLookup)
{
    auto& faces = TextFaces::getInstance();
    const juce::Font specified (17.0f);
    const juce::String text = juce::CharPointer_UTF8 ("\xe5\xa4\x9c Cache"); // 夜 Cache

    faces.fontFor (specified, text, nullptr);
    waitForFace (specified, text);
    const auto lookups = faces.lookupCount();

    for (int i = 0; i < 100; ++i)
        faces.fontFor (specified.withHeight (10.0f + (float) i), text, nullptr);
    EXPECT_EQ (faces.lookupCount(), lookups);

    // ASCII never asks.
    faces.fontFor (specified, "Plain", nullptr);
    zvtest::pumpFor (50);
    EXPECT_EQ (faces.lookupCount(), lookups);
    EXPECT_TRUE (faces.isKnown (specified, "Plain"));
}

// The first paint happens before the answer; the label is repainted in its face once it is
// known, without the tick or the owner doing anything.
TEST (TextFaces, MinideckLabelsRenderChineseJapaneseAndKorean)
{
    setSystemSansSerifTypefaceName (juce::LookAndFeel::getDefaultLookAndFeel());

    auto render = [] (const juce::String& title, const juce::String& artist)
    {
        MinideckComponent deck ("Deck 1", 1);
        deck.setSize (400, 181);
        deck.titleLabel.setText (title, juce::dontSendNotification);
        deck.artistLabel.setText (artist, juce::dontSendNotification);
        deck.albumLabel.setText (title, juce::dontSendNotification);
        // The first paint asks; the answer repaints the labels.
        deck.createComponentSnapshot (deck.getLocalBounds());
        const auto font = deck.titleLabel.getFont();
        EXPECT_TRUE (zvtest::pumpUntil (
            [&]
            {
                return TextFaces::getInstance().isKnown (font, title)
                       && TextFaces::getInstance().isKnown (font, artist);
            },
            20000));
        const auto image = deck.createComponentSnapshot (deck.getLocalBounds());
        // The first two characters of each label, after the label's 5-pixel border.
        auto firstTwo = [&] (juce::Label& l)
        { return crop (image, l.getBounds().withTrimmedLeft (5).withWidth (40)); };
        return std::array { firstTwo (deck.titleLabel), firstTwo (deck.artistLabel),
                            firstTwo (deck.albumLabel) };
    };

    const auto inOrder = render (tokyo, seoul);
    const auto swapped = render (tokyoSwapped, seoulSwapped);
    const char* names[] = { "title", "artist", "album" };
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_FALSE (sameImage (inOrder[i], swapped[i]));
        EXPECT_GT (zvtest::countPixels (inOrder[i], inOrder[i].getBounds(), isInk), 30);
    }
}
