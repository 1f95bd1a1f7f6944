#include "MinideckComponent.h"

#include "style/ReducedRoundButtonLookAndFeel.h"
#include "style/TextFaceLookAndFeel.h"

#include <cmath>

namespace
{
constexpr float nameFontHeight = 25.0f;
constexpr float textFontHeight = 17.0f;

// The text rows below the button share a band of at most 140 pixels.
constexpr int textBandHeight = 140;
constexpr int captionHeight = 20;
constexpr int textHeight = 24;
constexpr int artistGap = 6;
// The album shares the Live button's row, to the right of the button: the text band below the
// button never has room for a third pair of rows at the heights the main window allows. It is
// shown only when a whole line of text fits, never as a clipped sliver.
constexpr int buttonInset = 5;
constexpr int minimumAlbumRowHeight = 20;
constexpr int minimumAlbumTextWidth = 40;
// Below this height the captions share their texts' rows (see layOutTextBesideButton).
constexpr int fullLayoutHeight =
    40 + 40 + captionHeight + textHeight + artistGap + captionHeight + textHeight;
// A row of 17-pixel text inside the label's one-pixel borders.
constexpr int minimumTextRowHeight = 20;
} // namespace

MinideckComponent::MinideckComponent (const juce::String& name, juce::uint8 number)
    : deckNumber (number)
{
    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setFont (juce::Font (nameFontHeight, juce::Font::plain));
    addAndMakeVisible (nameLabel);

    liveButton.setButtonText ("Live");
    liveButton.setLookAndFeel (&ReducedRoundButtonLookAndFeel::getInstance());
    liveButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff000000));
    liveButton.onClick = [this]
    {
        if (onMetronomeSelected != nullptr)
            onMetronomeSelected (deckNumber);
    };
    addAndMakeVisible (liveButton);

    addAndMakeVisible (beatCounter);

    const std::pair<juce::Label*, const char*> rows[] = {
        { &trackCaption, nullptr },    { &titleLabel, "No Track" }, { &artistCaption, nullptr },
        { &artistLabel, "No Artist" }, { &albumCaption, nullptr },  { &albumLabel, "No Album" },
    };
    for (const auto& [label, placeholder] : rows)
    {
        if (placeholder != nullptr)
            label->setText (placeholder, juce::dontSendNotification);
        label->setFont (juce::Font (textFontHeight, juce::Font::plain));
        addAndMakeVisible (*label);
    }

    // A long album is cut with an ellipsis rather than squeezed.
    albumLabel.setMinimumHorizontalScale (1.0f);

    // Track texts come in any script: each is drawn in a face that covers it.
    for (auto* label : { &titleLabel, &artistLabel, &albumLabel })
        label->setLookAndFeel (&TextFaceLookAndFeel::getInstance());
}

MinideckComponent::~MinideckComponent()
{
    liveButton.setLookAndFeel (nullptr);
    for (auto* label : { &titleLabel, &artistLabel, &albumLabel })
        label->setLookAndFeel (nullptr);
}

void MinideckComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (metronomeSelected ? selectedColour : unselectedColour));
}

void MinideckComponent::resized()
{
    const int w = getWidth(), h = getHeight();

    const int nameHeight = juce::jmin (40, h);
    const int nameWidth = juce::jmin (100, w);
    nameLabel.setBounds (0, 0, nameWidth, nameHeight);
    beatCounter.setBounds (nameWidth, 15, juce::jmin (260, w - nameWidth),
                           juce::jmax (0, nameHeight - 30));

    int rest = h - nameHeight;
    const int buttonRowHeight = juce::jmin (40, rest);
    rest -= buttonRowHeight;
    const int buttonY = nameHeight + buttonInset;
    const int buttonHeight = juce::jmax (0, buttonRowHeight - 2 * buttonInset);
    liveButton.setBounds (buttonInset, buttonY, juce::jmax (0, nameWidth - 2 * buttonInset),
                          buttonHeight);

    const auto captionFont = albumCaption.getFont();
    const int captionWidth =
        albumCaption.getBorderSize().getLeftAndRight()
        + (int) std::ceil (captionFont.getStringWidthFloat (albumCaption.getText()));
    const int albumTextWidth = w - buttonInset - nameWidth - captionWidth;
    if (buttonHeight >= minimumAlbumRowHeight && albumTextWidth >= minimumAlbumTextWidth)
    {
        albumCaption.setBounds (nameWidth, buttonY, captionWidth, buttonHeight);
        albumLabel.setBounds (nameWidth + captionWidth, buttonY, albumTextWidth, buttonHeight);
    }
    else
    {
        albumCaption.setBounds ({});
        albumLabel.setBounds ({});
    }

    if (h < fullLayoutHeight)
    {
        layOutTextBesideButton();
        return;
    }

    int bandLeft = juce::jmin (rest, textBandHeight);
    int y = nameHeight + buttonRowHeight;
    auto takeRow = [&] (juce::Component* c, int rowHeight)
    {
        const int height = juce::jmin (rowHeight, bandLeft);
        if (c != nullptr)
            c->setBounds (0, y, w, height);
        y += height;
        bandLeft -= height;
    };

    takeRow (&trackCaption, captionHeight);
    takeRow (&titleLabel, textHeight);
    takeRow (nullptr, artistGap);
    takeRow (&artistCaption, captionHeight);
    takeRow (&artistLabel, textHeight);
}

void MinideckComponent::layOutTextBesideButton()
{
    // Too flat for captions above their texts (the smallest main window leaves 106 pixels):
    // title, artist and album take one row each, caption first, in the column right of the
    // name and the Live button, so that each stays a whole line of text. With room for two
    // rows only, the album is the one left out.
    const int w = getWidth(), h = getHeight();
    const int nameHeight = juce::jmin (40, h);
    const int columnX = juce::jmin (100, w);
    const int columnWidth = w - columnX;

    int captionWidth = 0;
    for (auto* caption : { &trackCaption, &artistCaption, &albumCaption })
        captionWidth = juce::jmax (captionWidth,
                                   caption->getBorderSize().getLeftAndRight()
                                       + (int) std::ceil (caption->getFont().getStringWidthFloat (
                                           caption->getText())));
    captionWidth = juce::jmin (captionWidth, columnWidth);

    const int room = juce::jmax (0, h - nameHeight);
    const int rows = room >= 3 * minimumTextRowHeight ? 3 : 2;
    const int rowHeight = juce::jmin (textHeight, room / rows);

    std::pair<juce::Label*, juce::Label*> lines[] = { { &trackCaption, &titleLabel },
                                                      { &artistCaption, &artistLabel },
                                                      { &albumCaption, &albumLabel } };
    for (int row = 0; row < 3; ++row)
    {
        auto [caption, text] = lines[row];
        if (row >= rows)
        {
            caption->setBounds ({});
            text->setBounds ({});
            continue;
        }
        const int y = nameHeight + row * rowHeight;
        caption->setBounds (columnX, y, captionWidth, rowHeight);
        text->setBounds (columnX + captionWidth, y, columnWidth - captionWidth, rowHeight);
    }
}
