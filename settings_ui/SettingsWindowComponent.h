#pragma once

#include "main/Settings.h"
#include "outputs/DeviceListScan.h"
#include "settings_ui/TimecodeSettingsComponent.h"
#include "settings_ui/StreamSettingsComponent.h"
#include "style/TextFaces.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

/** Content of the settings window: a sidebar with five pages and every control of the settings.

    There is no OK or Cancel: every user change of a control builds one complete Settings record
    from all controls and hands it to `onApply`. The audio device and its enabled output channels
    are not in that record; the Audio page writes them straight into the device manager.
    Values set by the program never notify; only user actions call back.

    Message thread only: construction, the control callbacks, the 250 ms status timer and the
    file chooser's completion all run there. The controls are public so that tests can drive them
    as a user would. */
class SettingsWindowComponent : public juce::Component, private juce::Timer
{
public:
    enum Page
    {
        mainPage = 0,
        audioPage = 1,
        oscPage = 2,
        videoPage = 3,
        touchEnginePage = 4,
        numPages = 5
    };

    /** Builds every control from `settings`; `deviceManager` must outlive this component. */
    SettingsWindowComponent (const Settings& settings, juce::AudioDeviceManager& deviceManager);
    ~SettingsWindowComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Collects the controls into a new Settings record and hands it to `onApply`. */
    void applySettings();

    /** Applies text typed into a box and not yet confirmed (no Return, no focus change), as
        one more change; does nothing when every box shows what was last applied. The owner
        calls it before the window goes away, so that closing or quitting keeps what was typed.
        Returns whether it applied. */
    bool applyPendingEdits();

    /** Shows the controls of `currentPage` and hides the others'. */
    void updatePageVisibility();

    /** Recreates one toggle per output channel of the open device (none with no device). */
    void rebuildOutputMatrix();

    /** Switches the sidebar to `page`, as its page button's click does. */
    void showPage (int page);

    /** Completion of the .tox chooser: an existing file becomes the component path and is
        applied; anything else (cancelled, a folder, a missing file) changes nothing. */
    void toxFileChosen (const juce::File& result);

    /** Refreshes the TouchEngine, OSC, audio and Link status texts from their providers. */
    void timerCallback() override;

    std::function<void (Settings)> onApply;
    std::function<juce::String()> statusProvider;
    /** The OSC destination's state ("Sending to 10.0.0.5:8000", "Cannot resolve <host>"). */
    std::function<juce::String()> oscStatusProvider;
    /** The audio output's state ("Output: <device>", "Waiting for <device>"). */
    std::function<juce::String()> audioStatusProvider;
    std::function<juce::String()> linkStatusProvider;

    // Audio page, device part. The box lists the manager's devices at once, and what a scan of
    // their type found once it arrives; a scan that takes long says so beside the heading.
    juce::Label audioHeading;
    juce::Label deviceScanLabel;
    juce::ComboBox deviceBox;
    juce::Label outputsLabel;
    juce::OwnedArray<juce::TextButton> outputToggles;

    int currentPage = mainPage;
    juce::OwnedArray<juce::TextButton> pageButtons;
    juce::Array<Page> pageOfButton;
    std::array<std::vector<juce::Component*>, numPages> pageComponents;

    juce::Label versionLabel;

    // Main page.
    juce::Label listenIpLabel;
    juce::ComboBox listenIpBox;
    juce::ToggleButton multicastToggle;
    juce::Label listenPortLabel;
    juce::TextEditor listenPortEditor;

    // Audio page (cont.).
    juce::Label gainLabel;
    juce::TextEditor gainEditor;
    juce::Label audioStatusLabel;

    // OSC page.
    juce::Label oscHeading;
    juce::ToggleButton oscToggle;
    juce::Label oscIpLabel;
    juce::ComboBox oscIpBox;
    juce::Label oscPortLabel;
    juce::TextEditor oscPortEditor;
    juce::Label oscStatusLabel;

    // OSC page, below the track announcement controls: beat messages and Ableton Link.
    juce::ToggleButton oscBeatsToggle;
    juce::Label linkHeading;
    juce::ToggleButton linkToggle;
    juce::ToggleButton linkStartStopToggle;
    juce::Label linkLatencyLabel;
    juce::TextEditor linkLatencyEditor;
    juce::Label linkStatusLabel;

    // OSC page, last: timecode for lighting consoles.
    TimecodeSettingsComponent timecodeSettings;

    // Video page.
    juce::Label videoHeading;
    juce::ToggleButton syphonToggle;

    // Video page, below frame publishing: the overlay page, the set list and the now-playing
    // file, in controls of their own.
    StreamSettingsComponent streamSettings;

    juce::Label touchEngineHeading;
    juce::ToggleButton touchEngineToggle;
    juce::TextButton browseToxButton;
    juce::Label toxPathLabel;
    juce::Label statusLabel;

    juce::String toxPath;
    std::unique_ptr<juce::FileChooser> fileChooser;

    static constexpr int statusIntervalMs = 250;
    /** A device scan still running this long is announced by `deviceScanLabel`. */
    static constexpr juce::uint32 deviceScanNoticeMs = 500;
    static constexpr const char* deviceScanText = "Looking for audio devices\u2026";

    /** True until the device scan started with the window has arrived (or none was started). */
    bool deviceScanPending() const { return deviceScan != nullptr && deviceScan->isPending(); }
    static constexpr juce::uint32 troubleColour = 0xffe65a5a;
    static constexpr juce::uint32 fineColour = 0xff96c896;

private:
    void buildMainPage (const Settings&);
    void buildGain (const Settings&);
    void buildOscPage (const Settings&);
    void buildLinkPart (const Settings&);
    void latencyTyped();
    void buildVideoPage (const Settings&);
    void buildTouchEnginePage (const Settings&);
    void buildAudioDevicePart();
    void buildSidebar();
    void fillPageLists();

    void browseForToxFile();
    void deviceBoxChanged();
    void deviceScanArrived (DeviceListScan::Result);
    void showDeviceScanState();
    void outputToggleClicked();
    void layoutCurrentPage (juce::Rectangle<int> area);

    void commitComboBoxEditing (juce::ComboBox& box);
    juce::StringArray typedTexts() const;

    juce::AudioDeviceManager& deviceManager;
    // The type object whose scan found the box's names, until a device that only it lists is
    // chosen; null while the box shows the manager's own list.
    std::unique_ptr<juce::AudioIODeviceType> scannedDeviceType;
    std::unique_ptr<DeviceListScan> deviceScan;
    juce::uint32 deviceScanStartedMs = 0;

    // The OSC port last applied: a typed port above 65535 is refused and the box shows this.
    juce::uint16 oscPortInUse = Settings::defaultOscPort;

    // The typed texts (the three editors and the OSC address box) as of the last apply, or as
    // built: what `applyPendingEdits` compares with.
    juce::StringArray appliedTexts;
    Settings record; // the last record handed out (at first the one given): fields without a control

    // Declared after the editors it follows, so it lets go of them first.
    TextEditorFaces editorFaces;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindowComponent)
};
