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

#include <cmath>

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
// Dimmed while the deck has no signal: every box at half brightness, as the deck's waveform.
TEST (BeatCounter, LightsTheBoxOfTheCurrentBeatOnly)
{
    BeatCounterComponent counter;
    counter.setSize (260, 10);

    // Boxes 37 wide at x = 0, 59, 118, 177.
    const int boxX[] = { 0, 59, 118, 177 };
    for (const bool dimmed : { false, true })
        for (const int beat : { 0, 1, 2, 3, 4, 5, -1, 7 })
        {
            SCOPED_TRACE (testing::Message() << "beat " << beat << (dimmed ? ", dimmed" : ""));
            counter.beat = beat;
            counter.dimmed = dimmed;
            const auto image = snapshot (counter);
            for (int k = 0; k < 4; ++k)
            {
                const auto* expected = beat == k + 1 ? (dimmed ? "ff7f232e" : "ffff465d")
                                                     : (dimmed ? "ff4b4b4b" : "ff969696");
                EXPECT_EQ (hex (argbAt (image, boxX[k], 5)), expected) << "box " << k;
                EXPECT_EQ (hex (argbAt (image, boxX[k] + 36, 5)), expected) << "box " << k;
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
    // From 174 pixels high each caption has a row above its text (flatter panels: see
    // FlatPanelsPutEachCaptionBesideItsText).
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
        // Narrow and flat: nothing negative (the text rows, beside the name, have no room).
        { 60,
          20,
          { 0, 0, 60, 20 },
          { 60, 15, 0, 0 },
          { 5, 25, 50, 0 },
          { 60, 20, 0, 0 },
          { 60, 20, 0, 0 },
          { 60, 20, 0, 0 },
          { 60, 20, 0, 0 },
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

// Flatter than the full layout: the name and the Live button keep their places, and title,
// artist and album take one row each in the column to their right, each caption first, all
// captions as wide as the widest. With room for two rows only, the album is left out.
TEST (Minideck, FlatPanelsPutEachCaptionBesideItsText)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        int h, rows, rowHeight;
    };
    const Case cases[] = {
        { 106, 3, 22 },                 // the smallest window (800 x 600)
        { 110, 3, 23 }, { 173, 3, 24 }, // one pixel short of the full layout
        { 99, 2, 24 },  { 60, 2, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "400 x " << c.h);
        MinideckComponent deck ("Deck 1", 1);
        deck.setSize (400, c.h);
        EXPECT_EQ (deck.nameLabel.getBounds(), R (0, 0, 100, 40));
        EXPECT_EQ (deck.beatCounter.getBounds(), R (100, 15, 260, 10));
        EXPECT_EQ (deck.liveButton.getBounds(), R (5, 45, 90, juce::jmin (30, c.h - 50)));

        int captionWidth = 0;
        for (auto* caption : { &deck.trackCaption, &deck.artistCaption, &deck.albumCaption })
            captionWidth =
                juce::jmax (captionWidth,
                            10
                                + (int) std::ceil (
                                    caption->getFont().getStringWidthFloat (caption->getText())));

        const std::pair<juce::Label*, juce::Label*> rows[] = {
            { &deck.trackCaption, &deck.titleLabel },
            { &deck.artistCaption, &deck.artistLabel },
            { &deck.albumCaption, &deck.albumLabel }
        };
        for (int row = 0; row < 3; ++row)
        {
            const auto [caption, text] = rows[row];
            if (row >= c.rows)
            {
                EXPECT_TRUE (caption->getBounds().isEmpty()) << row;
                EXPECT_TRUE (text->getBounds().isEmpty()) << row;
                continue;
            }
            const int y = 40 + row * c.rowHeight;
            EXPECT_EQ (caption->getBounds(), R (100, y, captionWidth, c.rowHeight)) << row;
            EXPECT_EQ (text->getBounds(),
                       R (100 + captionWidth, y, 300 - captionWidth, c.rowHeight))
                << row;
        }
    }
}

// At the smallest window size each deck's title and artist are drawn whole: every text's ink is
// as tall as in a label of its own with room to spare (a pixel less at most: a row's rounding).
TEST (Minideck, TitleAndArtistAreWholeAtTheSmallestWindow)
{
    setSystemSansSerifTypefaceName (juce::LookAndFeel::getDefaultLookAndFeel());

    // From the first row of `area` in `image` that holds ink to the last.
    auto inkHeight = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int first = -1, last = -1;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (zvtest::countPixels (image, { area.getX(), y, area.getWidth(), 1 }, isGlyphPixel)
                > 0)
            {
                first = first < 0 ? y : first;
                last = y;
            }
        return first < 0 ? 0 : last - first + 1;
    };

    for (const int height : { 181, 106 })
    {
        SCOPED_TRACE (testing::Message() << "400 x " << height);
        MinideckComponent deck ("Deck 1", 1);
        deck.setSize (400, height);
        deck.titleLabel.setText ("Midnight Drive (Extended Mix)", juce::dontSendNotification);
        deck.artistLabel.setText ("Kyoto Jazz Quartet", juce::dontSendNotification);
        const auto image = snapshot (deck);

        for (auto* label : { &deck.titleLabel, &deck.artistLabel })
        {
            SCOPED_TRACE (label->getText());
            juce::Label alone;
            alone.setFont (label->getFont());
            alone.setText (label->getText(), juce::dontSendNotification);
            alone.setColour (juce::Label::textColourId,
                             label->findColour (juce::Label::textColourId));
            alone.setColour (juce::Label::backgroundColourId,
                             juce::Colour (MinideckComponent::unselectedColour));
            alone.setSize (600, 60);
            const int reference = inkHeight (snapshot (alone), alone.getLocalBounds());
            ASSERT_GE (reference, 12);

            EXPECT_GE (inkHeight (image, label->getBounds()), reference - 1);
            EXPECT_TRUE (deck.getLocalBounds().contains (label->getBounds()));
        }
    }
}

// At the start size the album shows beside the Live button, at the smallest window size in the
// text column, under its caption's text; an album too long for the row is cut with an ellipsis
// inside the panel, not squeezed and not drawn past the panel's edge.
TEST (Minideck, AlbumShowsWholeAtTheWindowsSizes)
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
