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
    struct Case
    {
        int w, h;
        R name, counter, live, trackCaption, title, artistCaption, artist, albumCaption, album;
    };
    const Case cases[] = {
        { 400,
          181,
          { 0, 0, 100, 40 },
          { 100, 15, 260, 10 },
          { 5, 45, 90, 30 },
          { 0, 80, 400, 20 },
          { 0, 100, 400, 24 },
          { 0, 130, 400, 20 },
          { 0, 150, 400, 24 },
          {},
          {} },
        // Only 60 high: a 20-pixel button row and no room for text rows.
        { 400,
          60,
          { 0, 0, 100, 40 },
          { 100, 15, 260, 10 },
          { 5, 45, 90, 10 },
          { 0, 60, 400, 0 },
          { 0, 60, 400, 0 },
          { 0, 60, 400, 0 },
          { 0, 60, 400, 0 },
          {},
          {} },
        // The full 140-pixel text band: the album row takes the 46 pixels below the artist.
        { 400,
          220,
          { 0, 0, 100, 40 },
          { 100, 15, 260, 10 },
          { 5, 45, 90, 30 },
          { 0, 80, 400, 20 },
          { 0, 100, 400, 24 },
          { 0, 130, 400, 20 },
          { 0, 150, 400, 24 },
          { 0, 176, 400, 20 },
          { 0, 196, 400, 24 } },
        // Taller than that: the band stays 140.
        { 300,
          400,
          { 0, 0, 100, 40 },
          { 100, 15, 200, 10 },
          { 5, 45, 90, 30 },
          { 0, 80, 300, 20 },
          { 0, 100, 300, 24 },
          { 0, 130, 300, 20 },
          { 0, 150, 300, 24 },
          { 0, 176, 300, 20 },
          { 0, 196, 300, 24 } },
        // The text band one pixel short of the album row: no clipped album.
        { 400,
          219,
          { 0, 0, 100, 40 },
          { 100, 15, 260, 10 },
          { 5, 45, 90, 30 },
          { 0, 80, 400, 20 },
          { 0, 100, 400, 24 },
          { 0, 130, 400, 20 },
          { 0, 150, 400, 24 },
          {},
          {} },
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
          {},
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
          {},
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
        EXPECT_EQ (deck.albumCaption.getBounds(), c.albumCaption);
        EXPECT_EQ (deck.albumLabel.getBounds(), c.album);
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
