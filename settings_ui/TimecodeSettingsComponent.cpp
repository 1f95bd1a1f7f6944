#include "TimecodeSettingsComponent.h"

#include "feed/UdpPlatform.h"
#include "timecode/TimecodeFrames.h"

namespace
{
constexpr int statusIntervalMs = 250;
constexpr int buttonWidth = 70, gap = 8;
constexpr int rowHeight = 30, labelWidth = 250, controlsWidth = 430;
constexpr juce::uint32 troubleColour = 0xffe65a5a, fineColour = 0xff96c896;

struct FpsItem
{
    const char* text;
    double fps;
};
constexpr FpsItem fpsItems[] = { { "24", 24.0 }, { "25", 25.0 }, { "29.97 drop-frame", 29.97 }, { "30", 30.0 } };

void setUpEditor (juce::TextEditor& editor, const juce::String& text)
{
    editor.setText (text, false);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
    editor.setJustification (juce::Justification::centredLeft);
}

} // namespace

TimecodeSettingsComponent::TimecodeSettingsComponent (const Settings& s)
    : fps (Settings::clampTimecodeFps (s.timecodeFps)),
      artNetAddress (s.timecodeArtnetAddress.trim()),
      ltcChannel (Settings::clampLtcChannel (s.timecodeLtcChannel)),
      ltcLevel (Settings::clampLtcLevel (s.timecodeLtcLevel)),
      mtcOutput (s.timecodeMtcOutput.trim()),
      defaultStart (timecode::parseTimecode (s.timecodeDefaultStart).has_value()
                        ? s.timecodeDefaultStart.trim()
                        : juce::String ("01:00:00:00"))
{
    heading.setText ("Timecode", juce::dontSendNotification);
    heading.setFont ({ juce::Font::getDefaultSansSerifFontName(), 16.0f, juce::Font::bold });
    addAndMakeVisible (heading);

    statusLabel.setFont (juce::Font (13.0f));
    statusLabel.setMinimumHorizontalScale (0.6f);
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (fineColour));
    addAndMakeVisible (statusLabel);

    setUpButton.setTooltip ("Frame rate, Art-Net, LTC, MTC and where tracks start");
    setUpButton.onClick = [this] { showControls(); };
    addAndMakeVisible (setUpButton);

    startTimer (statusIntervalMs);
}

TimecodeSettingsComponent::~TimecodeSettingsComponent()
{
    stopTimer();
    // The window is going away: its record can take nothing more, and the box goes with it.
    onChange = nullptr;
    if (auto* open = controls.getComponent())
        if (auto* box = open->findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
}

void TimecodeSettingsComponent::applyTo (Settings& s) const
{
    s.timecodeFps = fps;
    s.timecodeArtnetAddress = artNetAddress;
    s.timecodeLtcChannel = ltcChannel;
    s.timecodeLtcLevel = ltcLevel;
    s.timecodeMtcOutput = mtcOutput;
    s.timecodeDefaultStart = defaultStart;
}

void TimecodeSettingsComponent::changed()
{
    if (onChange != nullptr)
        onChange();
}

void TimecodeSettingsComponent::showControls()
{
    if (controls != nullptr)
        return;
    auto content = std::make_unique<Controls> (*this);
    controls = content.get();
    // Inside the settings window, so it closes with it and tests find it there.
    auto* window = getTopLevelComponent();
    const auto area = window->getLocalArea (this, setUpButton.getBounds());
    juce::CallOutBox::launchAsynchronously (std::move (content), area, window);
}

void TimecodeSettingsComponent::timerCallback()
{
    const auto status = statusProvider != nullptr ? statusProvider() : juce::String();
    if (status == statusLabel.getText())
        return;
    const bool trouble = troubleProvider != nullptr && troubleProvider();
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (trouble ? troubleColour : fineColour));
    statusLabel.setText (status, juce::dontSendNotification);
}

void TimecodeSettingsComponent::resized()
{
    auto row = getLocalBounds().removeFromTop (juce::jmin (headingHeight, getHeight()));
    heading.setBounds (row.removeFromLeft (juce::jmin (90, row.getWidth())));
    setUpButton.setBounds (row.removeFromRight (juce::jmin (buttonWidth, row.getWidth())));
    row.removeFromRight (juce::jmin (gap, row.getWidth()));
    statusLabel.setBounds (row);
}

//==============================================================================
TimecodeSettingsComponent::Controls::Controls (TimecodeSettingsComponent& o) : owner (&o)
{
    const std::pair<juce::Label*, const char*> labels[] = {
        { &fpsLabel, "Frame rate" },
        { &artNetLabel, "Art-Net to (IPv4; empty: off)" },
        { &ltcChannelLabel, "LTC output channel (0: off)" },
        { &ltcLevelLabel, "LTC level (dBFS, -42 to 0)" },
        { &mtcLabel, "MTC output (empty: off)" },
        { &startLabel, "Start of tracks not in the table" },
    };
    for (auto [label, text] : labels)
    {
        label->setText (text, juce::dontSendNotification);
        addAndMakeVisible (*label);
    }

    for (int i = 0; i < (int) std::size (fpsItems); ++i)
    {
        fpsBox.addItem (fpsItems[i].text, i + 1);
        if (fpsItems[i].fps == o.fps)
            fpsBox.setSelectedId (i + 1, juce::dontSendNotification);
    }
    fpsBox.setColour (juce::ComboBox::backgroundColourId, juce::Colours::black);
    fpsBox.onChange = [this]
    {
        const auto index = fpsBox.getSelectedId() - 1;
        if (owner != nullptr && index >= 0 && index < (int) std::size (fpsItems))
        {
            owner->fps = fpsItems[index].fps;
            owner->changed();
        }
    };
    addAndMakeVisible (fpsBox);

    setUpEditor (artNetEditor, o.artNetAddress);
    setUpEditor (ltcChannelEditor, juce::String (o.ltcChannel));
    ltcChannelEditor.setInputRestrictions (2, "0123456789");
    setUpEditor (ltcLevelEditor, juce::String (o.ltcLevel));
    ltcLevelEditor.setInputRestrictions (6, "-.0123456789");
    setUpEditor (mtcEditor, o.mtcOutput);
    mtcEditor.setTextToShowWhenEmpty (juce::SystemStats::getOperatingSystemType() == juce::SystemStats::Linux
                                          ? "zorvane:timecode"
                                          : "MIDI output name",
                                      juce::Colours::grey);
    setUpEditor (startEditor, o.defaultStart);
    startEditor.setInputRestrictions (11, "0123456789:;");
    for (auto* editor : { &artNetEditor, &ltcChannelEditor, &ltcLevelEditor, &mtcEditor, &startEditor })
    {
        editor->onReturnKey = [this] { applyTyped(); };
        editor->onFocusLost = [this] { applyTyped(); };
        addAndMakeVisible (*editor);
    }
    setSize (controlsWidth, 6 * rowHeight + 5 * gap);
}

TimecodeSettingsComponent::Controls::~Controls()
{
    // Closing the box by clicking outside keeps what was typed, as closing the window does.
    applyTyped();
}

void TimecodeSettingsComponent::Controls::applyTyped()
{
    if (owner == nullptr)
        return;
    auto& o = *owner;
    bool any = false;

    const auto address = artNetEditor.getText().trim();
    if (address.isEmpty() || feed::isIPv4Address (address))
    {
        any |= address != o.artNetAddress;
        o.artNetAddress = address;
    }
    const auto channel = Settings::clampLtcChannel (ltcChannelEditor.getText().getLargeIntValue());
    any |= channel != o.ltcChannel;
    o.ltcChannel = channel;
    const auto levelText = ltcLevelEditor.getText().trim();
    if (levelText.containsAnyOf ("0123456789"))
    {
        const auto level = Settings::clampLtcLevel (levelText.getDoubleValue());
        any |= level != o.ltcLevel;
        o.ltcLevel = level;
    }
    const auto mtc = mtcEditor.getText().trim();
    any |= mtc != o.mtcOutput;
    o.mtcOutput = mtc;
    const auto start = startEditor.getText().trim();
    if (timecode::parseTimecode (start).has_value())
    {
        any |= start != o.defaultStart;
        o.defaultStart = start;
    }

    // Each box shows the value in use: a refused text goes back.
    for (auto [editor, used] : { std::pair (&artNetEditor, o.artNetAddress),
                                 std::pair (&ltcChannelEditor, juce::String (o.ltcChannel)),
                                 std::pair (&ltcLevelEditor, juce::String (o.ltcLevel)),
                                 std::pair (&mtcEditor, o.mtcOutput),
                                 std::pair (&startEditor, o.defaultStart) })
        if (editor->getText() != used)
            editor->setText (used, false);

    if (any)
        o.changed();
}

void TimecodeSettingsComponent::Controls::resized()
{
    auto area = getLocalBounds();
    const std::pair<juce::Label*, juce::Component*> rows[] = {
        { &fpsLabel, &fpsBox },         { &artNetLabel, &artNetEditor }, { &ltcChannelLabel, &ltcChannelEditor },
        { &ltcLevelLabel, &ltcLevelEditor }, { &mtcLabel, &mtcEditor },  { &startLabel, &startEditor },
    };
    for (auto [label, control] : rows)
    {
        auto row = area.removeFromTop (juce::jmin (rowHeight, area.getHeight()));
        area.removeFromTop (juce::jmin (gap, area.getHeight()));
        label->setBounds (row.removeFromLeft (juce::jmin (labelWidth, row.getWidth())));
        control->setBounds (row);
    }
}
