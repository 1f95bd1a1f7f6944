#pragma once

#include "main/Settings.h"
#include "style/TextFaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The Video page's controls for the stream: the overlay page's server (switch, address, port,
    state, key), the set list (switch, folder, state) and the now-playing file. They live apart
    from the settings window's own controls, which the window places around this component.

    Values set by the program never notify; each user change calls `onChange`, and the window
    then collects every control's value (this component's through writeTo()) into one record.
    Message thread only. The controls are public so that tests can drive them as a user would. */
class StreamSettingsComponent : public juce::Component
{
public:
    explicit StreamSettingsComponent (const Settings& settings);
    ~StreamSettingsComponent() override;

    void resized() override;

    /** The height its rows need. */
    static int preferredHeight();

    /** Writes the values of these controls (and the key and folder they keep) into `s`, whose
        overlay port is the one in use: a typed port out of range keeps it, and the box shows it. */
    void writeTo (Settings& s);

    /** The texts typed into its boxes, to tell typed from applied. */
    juce::StringArray typedTexts() const;

    /** Shows the overlay server's and the set list's states from their providers. */
    void refreshStatus();

    std::function<void()> onChange;
    /** The overlay server's state ("Serving http://…/overlay", "Cannot serve on …: <reason>"). */
    std::function<juce::String()> overlayStatusProvider;
    /** The set list's trouble ("Cannot write the set list: <reason>"); empty while all is well. */
    std::function<juce::String()> setListStatusProvider;

    juce::ToggleButton overlayToggle;
    juce::Label overlayListenLabel, overlayPortLabel;
    juce::TextEditor overlayListenEditor, overlayPortEditor;
    juce::Label overlayStatusLabel;
    juce::Label overlayKeyLabel;
    juce::TextButton newKeyButton;
    juce::ToggleButton setListToggle;
    juce::Label setListFolderLabel;
    juce::TextButton openSetListButton, chooseSetListButton;
    juce::Label setListStatusLabel;
    juce::ToggleButton nowPlayingToggle;

    /** Makes a new overlay key and applies it: every URL with the old key stops working. */
    void makeNewOverlayKey();
    /** Opens the set list folder in the file manager (made first if needed). */
    void openSetListFolder();
    void chooseSetListFolder();

private:
    void changed();
    void showOverlayKey();

    juce::String overlayKey, setListFolder;
    std::unique_ptr<juce::FileChooser> fileChooser;
    TextEditorFaces editorFaces;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamSettingsComponent)
};
