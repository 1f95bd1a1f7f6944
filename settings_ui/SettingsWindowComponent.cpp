#include "SettingsWindowComponent.h"

#include "OutputMatrix.h"
#include "SettingsTextParsing.h"
#include "style/LookAndFeels.h"
#include "waveform/FramePublisher.h"

namespace
{
const juce::Colour black { 0xff000000 };
constexpr int itemGap = 8;
constexpr int headingHeight = 28, labelHeight = 24, controlHeight = 30, statusHeight = 40;
constexpr int browseButtonWidth = 110, browseGap = 6;
constexpr int oscStatusWidth = 320; // right part of the OSC and Audio headings' rows
// The Link part shares the OSC page with the announcement controls, so its heading and status
// line are smaller than the others to keep the page within the window.
constexpr int linkHeadingHeight = 24, linkStatusHeight = 20, latencyEditorWidth = 90;
const char* const versionText = ZV_VERSION;

juce::Font headingFont()
{
    return { juce::Font::getDefaultSansSerifFontName(), 18.0f, juce::Font::bold };
}

void setUpHeading (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (headingFont());
}

void setUpNumberEditor (juce::TextEditor& editor, const juce::String& text)
{
    editor.setText (text, false);
    editor.setColour (juce::TextEditor::backgroundColourId, black);
    editor.setJustification (juce::Justification::centredLeft);
}

/** Takes an item of height `h` from the top of `area` (never more than is left) followed by the
    8-pixel gap, and returns the item's bounds. */
juce::Rectangle<int> takeItem (juce::Rectangle<int>& area, int h)
{
    auto item = area.removeFromTop (juce::jmin (h, area.getHeight()));
    area.removeFromTop (juce::jmin (itemGap, area.getHeight()));
    return item;
}

/** Shows `text` in `label` in the trouble or the fine colour; an unchanged text touches
    nothing, so the label is not repainted. */
void showStatus (juce::Label& label, const juce::String& text, bool trouble)
{
    if (text == label.getText())
        return;

    const auto colour =
        trouble ? SettingsWindowComponent::troubleColour : SettingsWindowComponent::fineColour;
    label.setColour (juce::Label::textColourId, juce::Colour (colour));
    label.setText (text, juce::dontSendNotification);
}

/** A box that shows a number shows the value in use once applied (a typed 1e300 becomes 4);
    an unchanged text is left alone, so the caret stays where it is. */
void showApplied (juce::TextEditor& editor, const juce::String& used)
{
    if (editor.getText() != used)
        editor.setText (used, false);
}

juce::String provided (const std::function<juce::String()>& provider)
{
    return provider != nullptr ? provider() : juce::String();
}

struct PageRow
{
    const char* text;
    SettingsWindowComponent::Page page;
};

constexpr PageRow pageTable[] = {
    { "Main", SettingsWindowComponent::mainPage },
    { "Audio", SettingsWindowComponent::audioPage },
    { "OSC", SettingsWindowComponent::oscPage },
    { "Video", SettingsWindowComponent::videoPage },
    { "TouchEngine", SettingsWindowComponent::touchEnginePage },
};
} // namespace

SettingsWindowComponent::SettingsWindowComponent (const Settings& settings,
                                                  juce::AudioDeviceManager& dm)
    : timecodeSettings (settings), streamSettings (settings), deviceManager (dm), record (settings)
{
    setLookAndFeel (&ZorvaneLookAndFeel::getInstance());

    buildMainPage (settings);
    buildGain (settings);
    buildOscPage (settings);
    buildLinkPart (settings);
    timecodeSettings.onChange = [this]
    {
        timecodeSettings.applyTo (record);
        applySettings();
    };
    addAndMakeVisible (timecodeSettings);
    buildVideoPage (settings);
    buildTouchEnginePage (settings);

    startTimer (statusIntervalMs);

    listenIpBox.onChange = [this] { applySettings(); };
    oscIpBox.onChange = [this] { applySettings(); };
    for (auto* toggle : { &multicastToggle, &oscToggle, &syphonToggle, &touchEngineToggle,
                          &oscBeatsToggle, &linkToggle, &linkStartStopToggle })
        toggle->onClick = [this] { applySettings(); };
    linkLatencyEditor.onReturnKey = [this] { latencyTyped(); };
    linkLatencyEditor.onFocusLost = [this] { latencyTyped(); };
    for (auto* editor : { &listenPortEditor, &gainEditor, &oscPortEditor })
    {
        editor->onReturnKey = [this] { applySettings(); };
        editor->onFocusLost = [this] { applySettings(); };
        editorFaces.attach (*editor);
    }

    buildAudioDevicePart();

    versionLabel.setText (versionText, juce::dontSendNotification);
    versionLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (versionLabel);

    buildSidebar();
    fillPageLists();
    showPage (mainPage);

    appliedTexts = typedTexts();
}

SettingsWindowComponent::~SettingsWindowComponent()
{
    stopTimer();
    deviceScan.reset(); // never waits: a result still to come is dropped
    setLookAndFeel (nullptr);
    fileChooser.reset();

    for (auto* button : pageButtons)
        button->setLookAndFeel (nullptr);
    for (auto* toggle : outputToggles)
        toggle->setLookAndFeel (nullptr);
    browseToxButton.setLookAndFeel (nullptr);
}

//==============================================================================
void SettingsWindowComponent::buildMainPage (const Settings& settings)
{
    listenIpLabel.setText ("ZVX Listen IP", juce::dontSendNotification);
    addAndMakeVisible (listenIpLabel);

    const auto addresses = SettingsText::localIPv4Addresses();
    for (int i = 0; i < addresses.size(); ++i)
        listenIpBox.addItem (addresses[i], i + 1);
    if (! addresses.isEmpty())
    {
        // An address that is no longer local selects the first one; the next apply stores it.
        const int match = addresses.indexOf (settings.ipAddress);
        listenIpBox.setSelectedId (match >= 0 ? match + 1 : 1, juce::dontSendNotification);
    }
    listenIpBox.setColour (juce::ComboBox::backgroundColourId, black);
    listenIpBox.setEditableText (false);
    addAndMakeVisible (listenIpBox);

    multicastToggle.setButtonText ("Multicast Listen");
    multicastToggle.setToggleState (settings.listenMulticast, juce::dontSendNotification);
    addAndMakeVisible (multicastToggle);

    listenPortLabel.setText ("ZVX Listen Port", juce::dontSendNotification);
    addAndMakeVisible (listenPortLabel);

    setUpNumberEditor (listenPortEditor, juce::String (settings.port));
    addAndMakeVisible (listenPortEditor);
}

void SettingsWindowComponent::buildGain (const Settings& settings)
{
    gainLabel.setText ("Metronome Gain", juce::dontSendNotification);
    addAndMakeVisible (gainLabel);

    setUpNumberEditor (gainEditor, juce::String (Settings::clampMtGain (settings.mtGain)));
    addAndMakeVisible (gainEditor);

    addAndMakeVisible (audioStatusLabel);
}

void SettingsWindowComponent::buildOscPage (const Settings& settings)
{
    setUpHeading (oscHeading, "OSC Output");
    addAndMakeVisible (oscHeading);

    oscToggle.setButtonText ("Send OSC on track load");
    oscToggle.setToggleState (settings.sendOSC, juce::dontSendNotification);
    addAndMakeVisible (oscToggle);

    oscIpLabel.setText ("OSC Adapter / IP", juce::dontSendNotification);
    addAndMakeVisible (oscIpLabel);

    // The user may pick a local address or type any destination.
    oscIpBox.setEditableText (true);
    juce::StringArray items { "127.0.0.1" };
    for (const auto& address : SettingsText::localIPv4Addresses())
        if (address.isNotEmpty())
            items.addIfNotAlreadyThere (address);
    for (int i = 0; i < items.size(); ++i)
        oscIpBox.addItem (items[i], i + 1);
    oscIpBox.setText (settings.oscIP.isEmpty() ? juce::String ("127.0.0.1") : settings.oscIP,
                      juce::dontSendNotification);
    oscIpBox.setColour (juce::ComboBox::backgroundColourId, black);
    addAndMakeVisible (oscIpBox);

    oscPortLabel.setText ("OSC Port", juce::dontSendNotification);
    addAndMakeVisible (oscPortLabel);

    // A stored 0 means the default destination port, so that is what the user sees.
    oscPortInUse = settings.oscPort == 0 ? Settings::defaultOscPort : settings.oscPort;
    setUpNumberEditor (oscPortEditor, juce::String (oscPortInUse));
    oscPortEditor.setInputRestrictions (5, "0123456789");
    addAndMakeVisible (oscPortEditor);

    // On the heading's row, right-aligned: the page below is full.
    oscStatusLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (oscStatusLabel);
}

void SettingsWindowComponent::buildVideoPage (const Settings& settings)
{
    setUpHeading (videoHeading, "Video Output");
    addAndMakeVisible (videoHeading);

    syphonToggle.setButtonText (framePublishing::switchText());
    syphonToggle.setToggleState (settings.syphonSpoutEnabled, juce::dontSendNotification);
    // A build that cannot share frames keeps the saved choice but offers no switch.
    syphonToggle.setEnabled (framePublishing::isAvailable());
    addAndMakeVisible (syphonToggle);

    streamSettings.onChange = [this] { applySettings(); };
    addAndMakeVisible (streamSettings);
}

void SettingsWindowComponent::buildTouchEnginePage (const Settings& settings)
{
    setUpHeading (touchEngineHeading, "TouchEngine");
    addAndMakeVisible (touchEngineHeading);

    touchEngineToggle.setButtonText ("Send deck data to TouchEngine (.tox)");
    touchEngineToggle.setToggleState (settings.touchEngineEnabled, juce::dontSendNotification);
    addAndMakeVisible (touchEngineToggle);

    toxPath = settings.toxFile;
    toxPathLabel.setText (toxPath.isEmpty() ? juce::String ("No .tox selected") : toxPath,
                          juce::dontSendNotification);
    toxPathLabel.setColour (juce::Label::backgroundColourId, black);
    toxPathLabel.setMinimumHorizontalScale (0.5f);
    addAndMakeVisible (toxPathLabel);

    browseToxButton.setButtonText ("Browse .tox");
    browseToxButton.setLookAndFeel (&ReducedRoundButtonLookAndFeel::getInstance());
    browseToxButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3c3c3c));
    browseToxButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    browseToxButton.onClick = [this] { browseForToxFile(); };
    addAndMakeVisible (browseToxButton);

    statusLabel.setText ({}, juce::dontSendNotification);
    statusLabel.setFont (juce::Font (13.0f));
    statusLabel.setJustificationType (juce::Justification::topLeft);
    statusLabel.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (statusLabel);
}

void SettingsWindowComponent::buildAudioDevicePart()
{
    setUpHeading (audioHeading, "Audio Interface");
    addAndMakeVisible (audioHeading);

    deviceBox.setColour (juce::ComboBox::backgroundColourId, black);
    deviceBox.onChange = [this] { deviceBoxChanged(); };
    addAndMakeVisible (deviceBox);

    outputsLabel.setText ("Outputs", juce::dontSendNotification);
    addAndMakeVisible (outputsLabel);

    deviceScanLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (deviceScanLabel);

    // The manager's own list at once; a list of the type's devices now comes from a scan of
    // its own, off the message thread (for JACK it opens a client, which a server that answers
    // slowly holds for as long as it likes), and never from the manager's list (see
    // AudioDeviceTypes).
    OutputMatrix::fillDeviceBox (deviceBox, OutputMatrix::listedDeviceNames (deviceManager),
                                 deviceManager);
    if (auto* current = OutputMatrix::findCurrentDeviceType (deviceManager))
    {
        deviceScanStartedMs = juce::Time::getMillisecondCounter();
        deviceScan = std::make_unique<DeviceListScan> (
            current->getTypeName(), [this] (DeviceListScan::Result result)
            { deviceScanArrived (std::move (result)); });
    }
    rebuildOutputMatrix();
}

void SettingsWindowComponent::deviceScanArrived (DeviceListScan::Result result)
{
    showDeviceScanState();

    // A scan that found nothing (for JACK: a busy server refused its client, or none runs)
    // leaves the manager's list in the box rather than an empty one. So does a scan of a type
    // the manager no longer uses.
    auto* current = OutputMatrix::findCurrentDeviceType (deviceManager);
    if (result.outputNames.isEmpty() || result.type == nullptr || current == nullptr
        || current->getTypeName() != result.typeName)
        return;

    scannedDeviceType = std::move (result.type);
    juce::StringArray shown;
    for (int i = 0; i < deviceBox.getNumItems(); ++i)
        shown.add (deviceBox.getItemText (i));
    if (shown != result.outputNames)
        OutputMatrix::fillDeviceBox (deviceBox, result.outputNames, deviceManager);
}

void SettingsWindowComponent::showDeviceScanState()
{
    const bool announce = deviceScanPending()
                          && juce::Time::getMillisecondCounter() - deviceScanStartedMs
                                 >= deviceScanNoticeMs;
    const juce::String text = announce ? juce::String::fromUTF8 (deviceScanText) : juce::String();
    if (deviceScanLabel.getText() != text)
        deviceScanLabel.setText (text, juce::dontSendNotification);
}

void SettingsWindowComponent::buildSidebar()
{
    for (const auto& row : pageTable)
    {
        auto* button = new juce::TextButton (row.text);
        button->setLookAndFeel (&SidebarButtonLookAndFeel::getInstance());
        button->onClick = [this, page = row.page] { showPage (page); };
        addAndMakeVisible (button);
        pageButtons.add (button);
        pageOfButton.add (row.page);
    }
}

void SettingsWindowComponent::fillPageLists()
{
    pageComponents[mainPage] = { &listenIpLabel, &listenIpBox, &listenPortLabel, &listenPortEditor,
                                 &multicastToggle };
    pageComponents[audioPage] = { &audioHeading, &deviceScanLabel, &deviceBox,       &outputsLabel,
                                  &gainLabel,    &gainEditor,      &audioStatusLabel };
    pageComponents[oscPage] = { &oscHeading,        &oscToggle,           &oscIpLabel,
                                &oscIpBox,          &oscPortLabel,        &oscPortEditor,
                                &oscStatusLabel,    &oscBeatsToggle,      &linkHeading,
                                &linkToggle,        &linkStartStopToggle, &linkLatencyLabel,
                                &linkLatencyEditor, &linkStatusLabel,     &timecodeSettings };
    pageComponents[videoPage] = { &videoHeading, &syphonToggle, &streamSettings };
    pageComponents[touchEnginePage] = { &touchEngineHeading, &touchEngineToggle, &browseToxButton,
                                        &toxPathLabel, &statusLabel };
}

//==============================================================================
void SettingsWindowComponent::showPage (int page)
{
    currentPage = page;
    for (int i = 0; i < pageButtons.size(); ++i)
        pageButtons[i]->setToggleState (pageOfButton[i] == page, juce::dontSendNotification);
    updatePageVisibility();
    resized();
}

void SettingsWindowComponent::updatePageVisibility()
{
    for (int p = 0; p < numPages; ++p)
        for (auto* component : pageComponents[(size_t) p])
            if (component != nullptr)
                component->setVisible (currentPage == p);

    for (auto* toggle : outputToggles)
        toggle->setVisible (currentPage == audioPage);
}

void SettingsWindowComponent::applySettings()
{
    // Fields without a control here keep what was loaded.
    Settings s = record;
    s.ipAddress = listenIpBox.getText();
    s.listenMulticast = multicastToggle.getToggleState();
    s.port = SettingsText::parseListenPort (listenPortEditor.getText(), record.port);
    showApplied (listenPortEditor, juce::String (s.port));
    s.mtGain = SettingsText::parseGain (gainEditor.getText());
    showApplied (gainEditor, juce::String (s.mtGain));
    s.sendOSC = oscToggle.getToggleState();
    s.oscIP = oscIpBox.getText();
    s.oscPort = SettingsText::parseOscPort (oscPortEditor.getText(), oscPortInUse);
    oscPortInUse = s.oscPort;
    showApplied (oscPortEditor, juce::String (s.oscPort));
    s.syphonSpoutEnabled = syphonToggle.getToggleState();
    s.touchEngineEnabled = touchEngineToggle.getToggleState();
    s.toxFile = toxPath;
    s.sendOSCBeats = oscBeatsToggle.getToggleState();
    s.linkEnabled = linkToggle.getToggleState();
    s.linkStartStopSync = linkStartStopToggle.getToggleState();
    s.linkLatencyMs = SettingsText::parseLatencyMs (linkLatencyEditor.getText());
    streamSettings.writeTo (s);

    appliedTexts = typedTexts();
    record = s;
    if (onApply != nullptr)
        onApply (s);
}

bool SettingsWindowComponent::applyPendingEdits()
{
    commitComboBoxEditing (oscIpBox);
    if (typedTexts() == appliedTexts)
        return false;

    applySettings();
    return true;
}

juce::StringArray SettingsWindowComponent::typedTexts() const
{
    auto texts = juce::StringArray { listenPortEditor.getText(), gainEditor.getText(),
                                     oscPortEditor.getText(), oscIpBox.getText(),
                                     linkLatencyEditor.getText() };
    texts.addArray (streamSettings.typedTexts());
    return texts;
}

void SettingsWindowComponent::commitComboBoxEditing (juce::ComboBox& box)
{
    // An editable box keeps typed text in its label's editor until Return or a focus change.
    // Taken over without the box's own (asynchronous) change notification: the caller applies.
    for (auto* child : box.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            if (auto* editor = label->getCurrentTextEditor())
            {
                const auto typed = editor->getText();
                label->hideEditor (true);
                box.setText (typed, juce::dontSendNotification);
            }
        }
    }
}

//==============================================================================
void SettingsWindowComponent::browseForToxFile()
{
    // A path that is not absolute (hand-edited settings file) cannot name a start folder.
    const auto start = juce::File::isAbsolutePath (toxPath) ? juce::File (toxPath) : juce::File();

    fileChooser = std::make_unique<juce::FileChooser> ("Select a .tox file", start, "*.tox", true,
                                                       false, nullptr);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode
                                  | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis = juce::Component::SafePointer<SettingsWindowComponent> (
                                   this)] (const juce::FileChooser& chooser)
                              {
                                  if (safeThis != nullptr)
                                      safeThis->toxFileChosen (chooser.getResult());
                              });
}

void SettingsWindowComponent::toxFileChosen (const juce::File& result)
{
    if (result.getFullPathName().isEmpty() || ! result.existsAsFile())
        return;

    toxPath = result.getFullPathName();
    toxPathLabel.setText (toxPath, juce::dontSendNotification);
    applySettings();
}

//==============================================================================
void SettingsWindowComponent::buildLinkPart (const Settings& settings)
{
    oscBeatsToggle.setButtonText ("Send OSC on every beat");
    oscBeatsToggle.setToggleState (settings.sendOSCBeats, juce::dontSendNotification);
    addAndMakeVisible (oscBeatsToggle);

    linkHeading.setText ("Ableton Link", juce::dontSendNotification);
    linkHeading.setFont ({ juce::Font::getDefaultSansSerifFontName(), 16.0f, juce::Font::bold });
    addAndMakeVisible (linkHeading);

    linkToggle.setButtonText ("Lead from Live deck");
    linkToggle.setToggleState (settings.linkEnabled, juce::dontSendNotification);
    addAndMakeVisible (linkToggle);

    linkStartStopToggle.setButtonText ("Start/stop sync");
    linkStartStopToggle.setToggleState (settings.linkStartStopSync, juce::dontSendNotification);
    addAndMakeVisible (linkStartStopToggle);

    linkLatencyLabel.setText ("Latency offset (ms, + = earlier)", juce::dontSendNotification);
    addAndMakeVisible (linkLatencyLabel);

    setUpNumberEditor (linkLatencyEditor,
                       juce::String (Settings::clampLinkLatencyMs (settings.linkLatencyMs)));
    linkLatencyEditor.setInputRestrictions (8, "-+.0123456789");
    addAndMakeVisible (linkLatencyEditor);

    linkStatusLabel.setFont (juce::Font (13.0f));
    linkStatusLabel.setColour (juce::Label::textColourId, juce::Colour (fineColour));
    addAndMakeVisible (linkStatusLabel);
}

void SettingsWindowComponent::latencyTyped()
{
    // The field shows what is applied: a typed 500 becomes 100 at once.
    const auto ms = SettingsText::parseLatencyMs (linkLatencyEditor.getText());
    linkLatencyEditor.setText (juce::String (ms), false);
    applySettings();
}

//==============================================================================
void SettingsWindowComponent::timerCallback()
{
    showDeviceScanState();

    const auto linkStatus = provided (linkStatusProvider);
    if (linkStatus != linkStatusLabel.getText())
        linkStatusLabel.setText (linkStatus, juce::dontSendNotification);

    const auto status = provided (statusProvider);
    showStatus (statusLabel, status, SettingsText::isTroubleStatus (status));

    streamSettings.refreshStatus();

    for (auto [label, provider] : { std::pair (&oscStatusLabel, &oscStatusProvider),
                                    std::pair (&audioStatusLabel, &audioStatusProvider) })
    {
        const auto text = provided (*provider);
        showStatus (*label, text, SettingsText::isOutputTrouble (text));
    }
}

//==============================================================================
void SettingsWindowComponent::rebuildOutputMatrix()
{
    for (auto* toggle : outputToggles)
        toggle->setLookAndFeel (nullptr);
    outputToggles.clear();

    const int numChannels = OutputMatrix::numOutputChannels (deviceManager);
    if (numChannels > 0)
    {
        const auto enabled = OutputMatrix::enabledOutputChannels (deviceManager);
        for (int k = 0; k < numChannels; ++k)
        {
            auto* toggle = new juce::TextButton (juce::String (k + 1));
            toggle->setClickingTogglesState (true);
            toggle->setToggleState (enabled[k], juce::dontSendNotification);
            toggle->setLookAndFeel (&MatrixToggleLookAndFeel::getInstance());
            toggle->onClick = [this] { outputToggleClicked(); };
            addAndMakeVisible (toggle);
            outputToggles.add (toggle);
        }
    }

    updatePageVisibility();
    resized();
}

void SettingsWindowComponent::deviceBoxChanged()
{
    OutputMatrix::selectOutputDevice (deviceManager, deviceBox.getText(), scannedDeviceType);
    rebuildOutputMatrix();
    applySettings();
}

void SettingsWindowComponent::outputToggleClicked()
{
    juce::BigInteger channels;
    for (int i = 0; i < outputToggles.size(); ++i)
        channels.setBit (i, outputToggles[i]->getToggleState());

    OutputMatrix::writeOutputChannels (deviceManager, channels);
    applySettings();
}

//==============================================================================
void SettingsWindowComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1e1e));
}

void SettingsWindowComponent::resized()
{
    const int w = getWidth(), h = getHeight();

    const int sidebarWidth = juce::jmin (160, w);
    if (! pageButtons.isEmpty())
    {
        const int buttonHeight = h / pageButtons.size();
        for (int i = 0; i < pageButtons.size(); ++i)
            pageButtons[i]->setBounds (0, i * buttonHeight, sidebarWidth, buttonHeight);
    }

    juce::Rectangle<int> area (sidebarWidth + 18, 16, juce::jmax (0, w - sidebarWidth - 36),
                               juce::jmax (0, h - 32));
    versionLabel.setBounds (area.removeFromBottom (juce::jmin (18, area.getHeight())));

    layoutCurrentPage (area);
}

void SettingsWindowComponent::layoutCurrentPage (juce::Rectangle<int> area)
{
    switch (currentPage)
    {
        case mainPage:
            listenIpLabel.setBounds (takeItem (area, labelHeight));
            listenIpBox.setBounds (takeItem (area, controlHeight));
            listenPortLabel.setBounds (takeItem (area, labelHeight));
            listenPortEditor.setBounds (takeItem (area, controlHeight));
            multicastToggle.setBounds (takeItem (area, controlHeight));
            break;

        case audioPage:
        {
            auto headingRow = takeItem (area, headingHeight);
            audioHeading.setBounds (headingRow);
            deviceScanLabel.setBounds (
                headingRow.removeFromRight (juce::jmin (oscStatusWidth, headingRow.getWidth())));
            deviceBox.setBounds (takeItem (area, controlHeight));
            outputsLabel.setBounds (takeItem (area, labelHeight));
            const auto toggleBounds = OutputMatrix::layoutToggles (area, outputToggles.size());
            for (int i = 0; i < outputToggles.size(); ++i)
                outputToggles[i]->setBounds (toggleBounds[i]);
            area.removeFromTop (juce::jmin (itemGap, area.getHeight()));
            gainLabel.setBounds (takeItem (area, labelHeight));
            gainEditor.setBounds (takeItem (area, controlHeight));
            audioStatusLabel.setBounds (takeItem (area, labelHeight));
            break;
        }

        case oscPage:
        {
            auto headingRow = takeItem (area, headingHeight);
            oscHeading.setBounds (headingRow);
            oscStatusLabel.setBounds (
                headingRow.removeFromRight (juce::jmin (oscStatusWidth, headingRow.getWidth())));
            oscToggle.setBounds (takeItem (area, controlHeight));
            oscIpLabel.setBounds (takeItem (area, labelHeight));
            oscIpBox.setBounds (takeItem (area, controlHeight));
            oscPortLabel.setBounds (takeItem (area, labelHeight));
            oscPortEditor.setBounds (takeItem (area, controlHeight));
            oscBeatsToggle.setBounds (takeItem (area, controlHeight));
            linkHeading.setBounds (takeItem (area, linkHeadingHeight));
            {
                // The two Link switches share a row, so the page fits the window.
                auto row = takeItem (area, controlHeight);
                linkToggle.setBounds (
                    row.removeFromLeft (row.getWidth() / 2).withTrimmedRight (itemGap));
                linkStartStopToggle.setBounds (row);
            }
            {
                auto row = takeItem (area, controlHeight);
                linkLatencyEditor.setBounds (
                    row.removeFromRight (juce::jmin (latencyEditorWidth, row.getWidth())));
                linkLatencyLabel.setBounds (row);
            }
            linkStatusLabel.setBounds (takeItem (area, linkStatusHeight));
            timecodeSettings.setBounds (takeItem (area, TimecodeSettingsComponent::headingHeight));
            break;
        }

        case videoPage:
        {
            videoHeading.setBounds (takeItem (area, headingHeight));
            syphonToggle.setBounds (takeItem (area, controlHeight));
            streamSettings.setBounds (takeItem (area, StreamSettingsComponent::preferredHeight()));
            break;
        }

        case touchEnginePage:
        {
            touchEngineHeading.setBounds (takeItem (area, headingHeight));
            touchEngineToggle.setBounds (takeItem (area, controlHeight));
            auto row = takeItem (area, controlHeight);
            browseToxButton.setBounds (
                row.removeFromLeft (juce::jmin (browseButtonWidth, row.getWidth())));
            row.removeFromLeft (juce::jmin (browseGap, row.getWidth()));
            toxPathLabel.setBounds (row);
            statusLabel.setBounds (takeItem (area, statusHeight));
            break;
        }

        default:
            break;
    }
}
