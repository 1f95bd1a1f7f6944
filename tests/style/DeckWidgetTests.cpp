// The minideck panel, the beat counter and the icon button, checked on rendered pixels, their
// layout rectangles and their mouse handling.

#include "PixelProbe.h"
#include "TestEnvironment.h"

#include "style/BeatCounterComponent.h"
#include "style/CogIcon.h"
#include "style/IconButton.h"
#include "style/LookAndFeels.h"
#include "style/MinideckComponent.h"

#include <gtest/gtest.h>

using zvtest::argbAt;
using zvtest::hex;

namespace
{
juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

bool isGlyphPixel (juce::Colour p)
{
    return p.getBrightness() > 0.5f;
}
} // namespace

//==============================================================================
TEST (BeatCounter, LightsTheBoxOfTheCurrentBeatOnly)
{
    BeatCounterComponent counter;
    counter.setSize (260, 10);

    // Boxes 37 wide at x = 0, 59, 118, 177.
    const int boxX[] = { 0, 59, 118, 177 };
    for (const int beat : { 0, 1, 2, 3, 4, 5, -1, 7 })
    {
        SCOPED_TRACE (testing::Message() << "beat " << beat);
        counter.beat = beat;
        const auto image = snapshot (counter);
        for (int k = 0; k < 4; ++k)
        {
            const auto expected =
                beat == k + 1 ? BeatCounterComponent::litColour : BeatCounterComponent::unlitColour;
            EXPECT_EQ (hex (argbAt (image, boxX[k], 5)), hex (expected)) << "box " << k;
            EXPECT_EQ (hex (argbAt (image, boxX[k] + 36, 5)), hex (expected)) << "box " << k;
            EXPECT_EQ (argbAt (image, boxX[k] + 37, 5), 0u) << "gap after box " << k;
        }
        EXPECT_EQ (argbAt (image, 58, 5), 0u);
        EXPECT_EQ (argbAt (image, 214, 5), 0u);
        EXPECT_EQ (argbAt (image, 259, 5), 0u);
    }
}

TEST (BeatCounter, NarrowerThanSevenPixelsShowsNothing)
{
    BeatCounterComponent counter;
    counter.setSize (6, 10);
    counter.beat = 2;
    const auto image = snapshot (counter);
    EXPECT_EQ (zvtest::countPixels (image, image.getBounds(),
                                    [] (juce::Colour p) { return p.getAlpha() > 0; }),
               0);
}

//==============================================================================
TEST (Minideck, StartsWithNameCaptionsAndPlaceholders)
{
    MinideckComponent deck ("Deck 2", 2);
    EXPECT_EQ (deck.nameLabel.getText(), "Deck 2");
    EXPECT_EQ (deck.liveButton.getButtonText(), "Live");
    EXPECT_EQ (deck.trackCaption.getText(), "Track:");
    EXPECT_EQ (deck.artistCaption.getText(), "Artist:");
    EXPECT_EQ (deck.titleLabel.getText(), "No Track");
    EXPECT_EQ (deck.artistLabel.getText(), "No Artist");
    EXPECT_EQ (deck.albumLabel.getText(), "No Album");
    EXPECT_EQ (deck.trackCaption.getName(), "Track:");
    EXPECT_EQ (deck.artistCaption.getName(), "Artist:");
    EXPECT_EQ (deck.albumCaption.getName(), "Album:");
    EXPECT_EQ (deck.nameLabel.getFont().getHeight(), 25.0f);
    for (auto* label : { &deck.trackCaption, &deck.titleLabel, &deck.artistCaption,
                         &deck.artistLabel, &deck.albumCaption, &deck.albumLabel })
        EXPECT_EQ (label->getFont().getHeight(), 17.0f) << label->getName();

    EXPECT_EQ (&deck.liveButton.getLookAndFeel(), &ReducedRoundButtonLookAndFeel::getInstance());
    EXPECT_EQ (hex (deck.liveButton.findColour (juce::TextButton::buttonColourId).getARGB()),
               "ff000000");
}

TEST (Minideck, LiveButtonReportsItsDeckNumber)
{
    MinideckComponent deck ("Deck 3", 3);
    std::vector<int> selected;

    deck.liveButton.triggerClick(); // no callback set: nothing happens
    zvtest::pumpFor (50);

    deck.onMetronomeSelected = [&] (juce::uint8 n) { selected.push_back (n); };
    deck.liveButton.triggerClick();
    ASSERT_TRUE (zvtest::pumpUntil ([&] { return ! selected.empty(); }, 10000));
    EXPECT_EQ (selected, std::vector<int> { 3 });
}

TEST (Minideck, PaintsGreenOnlyWhileDrivingTheMetronome)
{
    MinideckComponent deck ("Deck 1", 1);
    deck.setSize (400, 181);
    for (const bool selected : { false, true, false })
    {
        deck.metronomeSelected = selected;
        const auto image = snapshot (deck);
        const auto expected = selected ? "ff3c5f3c" : "ff323232";
        EXPECT_EQ (hex (argbAt (image, 380, 30)), expected);  // right of the beat counter
        EXPECT_EQ (hex (argbAt (image, 395, 178)), expected); // below the artist row
        EXPECT_EQ (hex (argbAt (image, 2, 42)), expected);    // beside the Live button
    }
}

TEST (Minideck, LayoutRectangles)
{
    using R = juce::Rectangle<int>;
    // albumRow: "Album:" and the album side by side, on the Live button's row to its right.
    struct Case
    {
        int w, h;
        R name, counter, live, trackCaption, title, artistCaption, artist, albumRow;
    };
    const Case cases[] = {
        // The start size.
        { 400,
          181,
          { 0, 0, 100, 40 },
          { 100, 15, 260, 10 },
          { 5, 45, 90, 30 },
          { 0, 80, 400, 20 },
          { 0, 100, 400, 24 },
          { 0, 130, 400, 20 },
          { 0, 150, 400, 24 },
          { 100, 45, 295, 30 } },
        // The smallest window (800 x 600): the text band is cut after the title's first pixels.
        { 400,
          106,
          { 0, 0, 100, 40 },
          { 100, 15, 260, 10 },
          { 5, 45, 90, 30 },
          { 0, 80, 400, 20 },
          { 0, 100, 400, 6 },
          { 0, 106, 400, 0 },
          { 0, 106, 400, 0 },
          { 100, 45, 295, 30 } },
        // Only 60 high: a 20-pixel button row (button height 10), too flat for a line of text.
        { 400,
          60,
          { 0, 0, 100, 40 },
          { 100, 15, 260, 10 },
          { 5, 45, 90, 10 },
          { 0, 60, 400, 0 },
          { 0, 60, 400, 0 },
          { 0, 60, 400, 0 },
          { 0, 60, 400, 0 },
          {} },
        // Taller than the 140-pixel band: the band stays 140.
        { 300,
          400,
          { 0, 0, 100, 40 },
          { 100, 15, 200, 10 },
          { 5, 45, 90, 30 },
          { 0, 80, 300, 20 },
          { 0, 100, 300, 24 },
          { 0, 130, 300, 20 },
          { 0, 150, 300, 24 },
          { 100, 45, 195, 30 } },
        // Text rows cut by what is left of the band.
        { 400,
          110,
          { 0, 0, 100, 40 },
          { 100, 15, 260, 10 },
          { 5, 45, 90, 30 },
          { 0, 80, 400, 20 },
          { 0, 100, 400, 10 },
          { 0, 110, 400, 0 },
          { 0, 110, 400, 0 },
          { 100, 45, 295, 30 } },
        // Too narrow for the album beside the button.
        { 180,
          181,
          { 0, 0, 100, 40 },
          { 100, 15, 80, 10 },
          { 5, 45, 90, 30 },
          { 0, 80, 180, 20 },
          { 0, 100, 180, 24 },
          { 0, 130, 180, 20 },
          { 0, 150, 180, 24 },
          {} },
        // Narrow and flat: nothing negative.
        { 60,
          20,
          { 0, 0, 60, 20 },
          { 60, 15, 0, 0 },
          { 5, 25, 50, 0 },
          { 0, 20, 60, 0 },
          { 0, 20, 60, 0 },
          { 0, 20, 60, 0 },
          { 0, 20, 60, 0 },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h);
        MinideckComponent deck ("Deck 1", 1);
        deck.setSize (c.w, c.h);
        EXPECT_EQ (deck.nameLabel.getBounds(), c.name);
        EXPECT_EQ (deck.beatCounter.getBounds(), c.counter);
        EXPECT_EQ (deck.liveButton.getBounds(), c.live);
        EXPECT_EQ (deck.trackCaption.getBounds(), c.trackCaption);
        EXPECT_EQ (deck.titleLabel.getBounds(), c.title);
        EXPECT_EQ (deck.artistCaption.getBounds(), c.artistCaption);
        EXPECT_EQ (deck.artistLabel.getBounds(), c.artist);

        const auto caption = deck.albumCaption.getBounds();
        const auto album = deck.albumLabel.getBounds();
        if (c.albumRow.isEmpty())
        {
            EXPECT_TRUE (caption.isEmpty());
            EXPECT_TRUE (album.isEmpty());
            continue;
        }
        EXPECT_EQ (caption.getUnion (album), c.albumRow);
        EXPECT_EQ (caption.getRight(), album.getX()); // caption first, the album to its right
        // The caption is as wide as its text plus the label's border, not wider.
        const auto textWidth =
            deck.albumCaption.getFont().getStringWidthFloat (deck.albumCaption.getText());
        EXPECT_GE ((float) caption.getWidth(), textWidth + 10.0f);
        EXPECT_LE ((float) caption.getWidth(), textWidth + 12.0f);
    }
}

// At the start size and at the smallest window size the album shows beside the Live button,
// under its caption's text; a title too long for the row is cut with an ellipsis inside the
// panel, not squeezed and not drawn past the panel's edge.
TEST (Minideck, AlbumShowsBesideTheLiveButtonAtTheWindowsSizes)
{
    setSystemSansSerifTypefaceName (juce::LookAndFeel::getDefaultLookAndFeel());

    for (const int height : { 181, 106 })
    {
        SCOPED_TRACE (testing::Message() << "400 x " << height);
        MinideckComponent deck ("Deck 1", 1);
        deck.setSize (400, height);
        EXPECT_EQ (deck.albumCaption.getText(), "Album:");
        EXPECT_TRUE (deck.albumCaption.isVisible());
        EXPECT_TRUE (deck.albumLabel.isVisible());

        const auto caption = deck.albumCaption.getBounds();
        const auto album = deck.albumLabel.getBounds();
        for (auto* other :
             { (juce::Component*) &deck.liveButton, (juce::Component*) &deck.nameLabel,
               (juce::Component*) &deck.beatCounter, (juce::Component*) &deck.trackCaption,
               (juce::Component*) &deck.titleLabel })
        {
            EXPECT_FALSE (caption.intersects (other->getBounds())) << other->getName();
            EXPECT_FALSE (album.intersects (other->getBounds())) << other->getName();
        }

        deck.albumLabel.setText ("Short", juce::dontSendNotification);
        const auto shortImage = snapshot (deck);
        EXPECT_GT (zvtest::countPixels (shortImage, caption, isGlyphPixel), 20);
        const int shortPixels = zvtest::countPixels (shortImage, album, isGlyphPixel);
        EXPECT_GT (shortPixels, 20);

        const juce::String longAlbum ("The Complete Midnight Sessions, Remastered Deluxe Edition");
        ASSERT_GT (deck.albumLabel.getFont().getStringWidthFloat (longAlbum),
                   (float) album.getWidth());
        deck.albumLabel.setText (longAlbum, juce::dontSendNotification);
        const auto longImage = snapshot (deck);
        EXPECT_GT (zvtest::countPixels (longImage, album, isGlyphPixel), 4 * shortPixels);
        // Ink stops before the label's right border: the text was cut, not run off the edge.
        const auto rightEdge = album.withLeft (album.getRight() - 4);
        EXPECT_EQ (zvtest::countPixels (longImage, rightEdge, isGlyphPixel), 0);
        // Cut with an ellipsis, never squeezed narrower.
        EXPECT_FLOAT_EQ (deck.albumLabel.getMinimumHorizontalScale(), 1.0f);
    }
}

// The default sans-serif face is named after the macOS system font; on Linux that name matches
// no installed face, and JUCE's FreeType fonts would then draw no glyphs at all.
TEST (Minideck, TextRendersWithTheSystemFontName)
{
    setSystemSansSerifTypefaceName (juce::LookAndFeel::getDefaultLookAndFeel());

    MinideckComponent deck ("Deck 4", 4);
    deck.setSize (400, 220);
    deck.titleLabel.setText ("Midnight Drive", juce::dontSendNotification);
    const auto image = snapshot (deck);

    EXPECT_GT (zvtest::countPixels (image, deck.nameLabel.getBounds(), isGlyphPixel), 20);
    EXPECT_GT (zvtest::countPixels (image, deck.titleLabel.getBounds(), isGlyphPixel), 20);
    EXPECT_GT (zvtest::countPixels (image, deck.albumCaption.getBounds(), isGlyphPixel), 20);
    EXPECT_GT (zvtest::countPixels (image, deck.liveButton.getBounds(), isGlyphPixel), 10);
}

//==============================================================================
namespace
{
juce::MouseEvent mouseEventAt (IconButton& button, juce::Point<float> position)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {}, 1.0f,
                             0.0f, 0.0f, 0.0f, 0.0f, &button, &button, juce::Time::getCurrentTime(),
                             { 20.0f, 20.0f }, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST (IconButton, DarkerWhilePressedAndClicksOnlyWhenReleasedInside)
{
    IconButton button;
    button.setSize (40, 40);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    const auto fillAt = [&] { return hex (argbAt (snapshot (button), 4, 20)); };
    EXPECT_EQ (fillAt(), "ff1f1f1f");
    EXPECT_EQ (hex (argbAt (snapshot (button), 0, 20)), "ff646464");
    EXPECT_EQ (hex (argbAt (snapshot (button), 1, 20)), "ff646464");

    // Press, drag off, release outside: darker while pressed, no click.
    button.mouseDown (mouseEventAt (button, { 20.0f, 20.0f }));
    EXPECT_TRUE (button.isPressed());
    EXPECT_EQ (fillAt(), "ff161616"); // each channel x 1/1.4, truncated
    button.mouseUp (mouseEventAt (button, { 60.0f, 20.0f }));
    EXPECT_FALSE (button.isPressed());
    EXPECT_EQ (fillAt(), "ff1f1f1f");
    EXPECT_EQ (clicks, 0);

    // Released exactly on the right and bottom edges is outside; just inside clicks.
    const std::pair<juce::Point<float>, int> releases[] = {
        { { 40.0f, 20.0f }, 0 }, { { 20.0f, 40.0f }, 0 }, { { -1.0f, 20.0f }, 0 },
        { { 39.0f, 39.0f }, 1 }, { { 0.0f, 0.0f }, 1 },
    };
    for (const auto& [where, expectedClicks] : releases)
    {
        clicks = 0;
        button.mouseDown (mouseEventAt (button, { 20.0f, 20.0f }));
        button.mouseUp (mouseEventAt (button, where));
        EXPECT_EQ (clicks, expectedClicks) << where.toString();
    }

    button.onClick = nullptr;
    button.mouseDown (mouseEventAt (button, { 20.0f, 20.0f }));
    button.mouseUp (mouseEventAt (button, { 20.0f, 20.0f })); // no callback: nothing happens
}

TEST (IconButton, CogIconIsRecolouredAndFitsInsideThePadding)
{
    IconButton button;
    button.setSize (40, 40);
    button.setIcon (createCogIcon());
    const auto image = snapshot (button);

    const auto iconColour = button.iconColour;
    const auto iconPixels = zvtest::countPixels (image, image.getBounds(),
                                                 [&] (juce::Colour p) { return p == iconColour; });
    const auto blackPixels =
        zvtest::countPixels (image, image.getBounds(),
                             [] (juce::Colour p) { return p.getBrightness() < 0.05f; });
    EXPECT_GT (iconPixels, 100);
    EXPECT_EQ (blackPixels, 0);

    // pad = round (40 x 0.15) = 6: nothing of the icon between the border and the padded area.
    const auto outsidePad =
        zvtest::countPixels (image, { 2, 2, 36, 4 },
                             [&] (juce::Colour p) { return p != button.backgroundColour; })
        + zvtest::countPixels (image, { 2, 34, 36, 4 },
                               [&] (juce::Colour p) { return p != button.backgroundColour; });
    EXPECT_EQ (outsidePad, 0);

    // The cog's hole shows the background in the middle.
    EXPECT_EQ (hex (argbAt (image, 20, 20)), hex (button.backgroundColour.getARGB()));
}
