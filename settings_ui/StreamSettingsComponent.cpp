#include "StreamSettingsComponent.h"

#include "SettingsTextParsing.h"
#include "SettingsWindowComponent.h"
#include "overlay/RequestRules.h"
#include "setlist/SetListFiles.h"
#include "style/LookAndFeels.h"

namespace
{
const juce::Colour black { 0xff000000 };
constexpr int itemGap = 8, labelHeight = 24, controlHeight = 30, browseGap = 6;
constexpr int rowCount = 6, labelRowCount = 2;

juce::Rectangle<int> takeItem (juce::Rectangle<int>& area, int h)
{
    auto item = area.removeFromTop (juce::jmin (h, area.getHeight()));
    area.removeFromTop (juce::jmin (itemGap, area.getHeight()));
    return item;
}

void showStatus (juce::Label& label, const juce::String& text)
{
    if (text == label.getText())
        return;
    const auto colour = text.startsWith ("Cannot") ? SettingsWindowComponent::troubleColour
                                                   : SettingsWindowComponent::fineColour;
    label.setColour (juce::Label::textColourId, juce::Colour (colour));
    label.setText (text, juce::dontSendNotification);
}

juce::String provided (const std::function<juce::String()>& provider)
{
    return provider != nullptr ? provider() : juce::String();
}
} // namespace

StreamSettingsComponent::StreamSettingsComponent (const Settings& settings)
    : overlayKey (settings.overlayKey), setListFolder (settings.setListFolder)
{
    overlayToggle.setButtonText ("Serve the overlay page (for OBS and other browsers)");
    overlayToggle.setToggleState (settings.overlayEnabled, juce::dontSendNotification);

    overlayListenLabel.setText ("Address", juce::dontSendNotification);
    overlayPortLabel.setText ("Port", juce::dontSendNotification);
    for (auto [editor, text] : { std::pair (&overlayListenEditor, settings.overlayListen),
                                 std::pair (&overlayPortEditor, juce::String (settings.overlayPort)) })
    {
        editor->setText (text, false);
        editor->setColour (juce::TextEditor::backgroundColourId, black);
        editor->setJustification (juce::Justification::centredLeft);
        editor->onReturnKey = [this] { changed(); };
        editor->onFocusLost = [this] { changed(); };
        editorFaces.attach (*editor);
    }
    overlayListenEditor.setTooltip ("127.0.0.1: this computer only; 0.0.0.0: the venue's network");

    for (auto* label : { &overlayStatusLabel, &overlayKeyLabel, &setListStatusLabel })
    {
        label->setFont (juce::Font (13.0f));
        label->setMinimumHorizontalScale (0.6f);
    }
    newKeyButton.setButtonText ("New key");
    newKeyButton.onClick = [this] { makeNewOverlayKey(); };

    setListToggle.setButtonText ("Keep a set list");
    setListToggle.setToggleState (settings.setListEnabled, juce::dontSendNotification);
    setListFolderLabel.setColour (juce::Label::backgroundColourId, black);
    setListFolderLabel.setMinimumHorizontalScale (0.5f);
    setListFolderLabel.setText (setlist::setListFolderFor (setListFolder).getFullPathName(),
                                juce::dontSendNotification);
    openSetListButton.setButtonText ("Open");
    openSetListButton.onClick = [this] { openSetListFolder(); };
    chooseSetListButton.setButtonText ("Choose");
    chooseSetListButton.onClick = [this] { chooseSetListFolder(); };
    for (auto* button : { &newKeyButton, &openSetListButton, &chooseSetListButton })
    {
        button->setLookAndFeel (&ReducedRoundButtonLookAndFeel::getInstance());
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3c3c3c));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    }

    nowPlayingToggle.setButtonText ("Write now playing");
    nowPlayingToggle.setToggleState (settings.nowPlayingEnabled, juce::dontSendNotification);
    nowPlayingToggle.setTooltip ("now-playing.txt in the set list folder, for a streaming "
                                 "program's text source");

    for (auto* toggle : { &overlayToggle, &setListToggle, &nowPlayingToggle })
        toggle->onClick = [this] { changed(); };

    for (auto* c : std::initializer_list<juce::Component*> {
             &overlayToggle, &overlayListenLabel, &overlayListenEditor, &overlayPortLabel,
             &overlayPortEditor, &overlayStatusLabel, &overlayKeyLabel, &newKeyButton,
             &setListToggle, &setListFolderLabel, &openSetListButton, &chooseSetListButton,
             &setListStatusLabel, &nowPlayingToggle })
        addAndMakeVisible (c);

    showOverlayKey();
}

StreamSettingsComponent::~StreamSettingsComponent()
{
    fileChooser.reset();
    for (auto* button : { &newKeyButton, &openSetListButton, &chooseSetListButton })
        button->setLookAndFeel (nullptr);
}

int StreamSettingsComponent::preferredHeight()
{
    return rowCount * (controlHeight + itemGap) + labelRowCount * (labelHeight + itemGap);
}

void StreamSettingsComponent::changed()
{
    if (onChange != nullptr)
        onChange();
}

void StreamSettingsComponent::writeTo (Settings& s)
{
    s.overlayEnabled = overlayToggle.getToggleState();
    s.overlayListen = overlayListenEditor.getText().trim();
    // A port out of range is refused: the box shows the port in use again.
    s.overlayPort = SettingsText::parseListenPort (overlayPortEditor.getText(), s.overlayPort);
    if (overlayPortEditor.getText() != juce::String (s.overlayPort))
        overlayPortEditor.setText (juce::String (s.overlayPort), false);
    s.overlayKey = overlayKey;
    s.setListEnabled = setListToggle.getToggleState();
    s.setListFolder = setListFolder;
    s.nowPlayingEnabled = nowPlayingToggle.getToggleState();
}

juce::StringArray StreamSettingsComponent::typedTexts() const
{
    return { overlayListenEditor.getText(), overlayPortEditor.getText() };
}

void StreamSettingsComponent::refreshStatus()
{
    showStatus (overlayStatusLabel, provided (overlayStatusProvider));
    showStatus (setListStatusLabel, provided (setListStatusProvider));
}

void StreamSettingsComponent::showOverlayKey()
{
    overlayKeyLabel.setText ("Key (asked for beyond 127.0.0.1): " + overlayKey,
                             juce::dontSendNotification);
}

void StreamSettingsComponent::makeNewOverlayKey()
{
    overlayKey = overlay::makeOverlayKey();
    showOverlayKey();
    changed();
}

void StreamSettingsComponent::openSetListFolder()
{
    // A user's click: making the folder is quick, and the file manager is a process of its own.
    const auto folder = setlist::setListFolderFor (setListFolder);
    folder.createDirectory();
    folder.startAsProcess();
}

void StreamSettingsComponent::chooseSetListFolder()
{
    fileChooser = std::make_unique<juce::FileChooser> (
        "Folder for the set lists", setlist::setListFolderFor (setListFolder), "", true, false,
        nullptr);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode
                                  | juce::FileBrowserComponent::canSelectDirectories,
                              [safeThis = juce::Component::SafePointer<StreamSettingsComponent> (
                                   this)] (const juce::FileChooser& chooser)
                              {
                                  const auto result = chooser.getResult();
                                  if (safeThis == nullptr || ! result.isDirectory())
                                      return;
                                  safeThis->setListFolder = result.getFullPathName();
                                  safeThis->setListFolderLabel.setText (
                                      result.getFullPathName(), juce::dontSendNotification);
                                  safeThis->changed();
                              });
}

void StreamSettingsComponent::resized()
{
    auto area = getLocalBounds();
    overlayToggle.setBounds (takeItem (area, controlHeight));
    {
        auto row = takeItem (area, controlHeight);
        overlayListenLabel.setBounds (row.removeFromLeft (juce::jmin (70, row.getWidth())));
        overlayListenEditor.setBounds (row.removeFromLeft (juce::jmin (150, row.getWidth())));
        row.removeFromLeft (juce::jmin (itemGap * 2, row.getWidth()));
        overlayPortLabel.setBounds (row.removeFromLeft (juce::jmin (45, row.getWidth())));
        overlayPortEditor.setBounds (row.removeFromLeft (juce::jmin (80, row.getWidth())));
    }
    overlayStatusLabel.setBounds (takeItem (area, labelHeight));
    {
        auto row = takeItem (area, controlHeight);
        newKeyButton.setBounds (row.removeFromRight (juce::jmin (90, row.getWidth())));
        overlayKeyLabel.setBounds (row.withTrimmedRight (itemGap));
    }
    setListToggle.setBounds (takeItem (area, controlHeight));
    {
        auto row = takeItem (area, controlHeight);
        chooseSetListButton.setBounds (row.removeFromRight (juce::jmin (80, row.getWidth())));
        row.removeFromRight (juce::jmin (browseGap, row.getWidth()));
        openSetListButton.setBounds (row.removeFromRight (juce::jmin (70, row.getWidth())));
        row.removeFromRight (juce::jmin (browseGap, row.getWidth()));
        setListFolderLabel.setBounds (row);
    }
    setListStatusLabel.setBounds (takeItem (area, labelHeight));
    nowPlayingToggle.setBounds (takeItem (area, controlHeight));
}
