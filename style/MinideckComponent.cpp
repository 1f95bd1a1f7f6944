#include "MinideckComponent.h"

// Placeholder until the deck widgets land: children are created, layout is minimal.
MinideckComponent::MinideckComponent (const juce::String& name, juce::uint8 number)
    : deckNumber (number)
{
    nameLabel.setText (name, juce::dontSendNotification);
    addAndMakeVisible (nameLabel);
    liveButton.setButtonText ("Live");
    liveButton.onClick = [this]
    {
        if (onMetronomeSelected != nullptr)
            onMetronomeSelected (deckNumber);
    };
    addAndMakeVisible (liveButton);
    addAndMakeVisible (beatCounter);
    titleLabel.setText ("No Track", juce::dontSendNotification);
    artistLabel.setText ("No Artist", juce::dontSendNotification);
    albumLabel.setText ("No Album", juce::dontSendNotification);
    for (auto* l : { &trackCaption, &titleLabel, &artistCaption, &artistLabel, &albumCaption, &albumLabel })
        addAndMakeVisible (*l);
}

MinideckComponent::~MinideckComponent() = default;

void MinideckComponent::paint (juce::Graphics& g)
{
    g.fillAll (metronomeSelected ? juce::Colour (0xff3c5f3c) : juce::Colour (0xff323232));
}

void MinideckComponent::resized()
{
    nameLabel.setBounds (0, 0, juce::jmin (100, getWidth()), juce::jmin (40, getHeight()));
}
