#include "MinideckComponent.h"

#include "style/ReducedRoundButtonLookAndFeel.h"

namespace
{
constexpr float nameFontHeight = 25.0f;
constexpr float textFontHeight = 17.0f;

// The text rows below the button share a band of at most 140 pixels.
constexpr int textBandHeight = 140;
constexpr int captionHeight = 20;
constexpr int textHeight = 24;
constexpr int artistGap = 6;
// The album row uses the 46 pixels the band has left below the artist: a 2-pixel gap, the
// caption and the text. It is shown only when all of it fits, never as a clipped sliver.
constexpr int albumGap = 2;
constexpr int albumRowHeight = albumGap + captionHeight + textHeight;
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
}

MinideckComponent::~MinideckComponent()
{
    liveButton.setLookAndFeel (nullptr);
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
    liveButton.setBounds (5, nameHeight + 5, juce::jmax (0, nameWidth - 10),
                          juce::jmax (0, buttonRowHeight - 10));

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

    if (bandLeft >= albumRowHeight)
    {
        takeRow (nullptr, albumGap);
        takeRow (&albumCaption, captionHeight);
        takeRow (&albumLabel, textHeight);
    }
    else
    {
        albumCaption.setBounds ({});
        albumLabel.setBounds ({});
    }
}
