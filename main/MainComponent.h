#pragma once

#include "feed/DeckMotion.h"
#include "feed/DeckRecords.h"
#include "feed/SocketThread.h"
#include "feed/WaveformId.h"
#include "main/ReceiverWatch.h"
#include "main/FeedHealth.h"
#include "main/FeedHealthLog.h"
#include "log/CounterLog.h"
#include "main/Settings.h"
#include "main/TickDecisions.h"
#include "outputs/AudioDeviceWatcher.h"
#include "outputs/BeatOutputs.h"
#include "outputs/Metronome.h"
#include "outputs/OscSender.h"
#include "outputs/TouchEngineController.h"
#include "outputs/timecode/TimecodeOutputs.h"
#include "overlay/NowPlaying.h"
#include "overlay/OverlayService.h"
#include "setlist/SetList.h"
#include "setlist/NowPlayingWriter.h"
#include "setlist/SetListWriter.h"
#include "settings_ui/SettingsWindow.h"
#include "style/IconButton.h"
#include "style/MinideckComponent.h"
#include "waveform/WaveformComponent.h"
#include "waveform/WaveformCompositor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <optional>

/** Content of the main window and owner of every object of the running program: the shared deck
    records, the feed receiver, the four deck rows, the compositor, the outputs and the settings.

    Threads: everything here runs on the message thread except the three audio-source overrides,
    which run on the audio thread and touch only `beatToPlay` and the metronome. */
class MainComponent : public juce::AudioAppComponent, private juce::Timer
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill) override;
    void releaseResources() override;

    /** Re-applies every output; restarts the receiver only when a setting it reads changed. */
    void reload();

    /** Writes `s` (and the audio device state) to the settings file. */
    bool saveSettings (const Settings& s);

    /** Stores `newSettings`, saves them and reloads: what the settings window does on a change. */
    void applySettings (const Settings& newSettings);

    /** Quitting, step one: saves what the settings window holds and has not applied yet, stops
        the tick and asks the receiver to stop; nothing is restarted any more. Waits for the
        settings file only (a stalled settings disk holds it up). Does nothing the second time. */
    void saveForQuit();

    /** Quitting, step two (does step one first if it has not been done): asks the receiver and
        the waveform loader to stop, waiting for them at most `timeoutMs` in all. Returns false while either still runs (stuck on a stalled
        disk): this component must then never be destroyed, since that thread still uses its
        members; the caller ends the process instead. May be called again; the destructor
        calls it too. */
    bool stopForQuit (int timeoutMs);

    /** Opens the settings window, replacing one that is already open. */
    void openSettingsWindow();

    /** One update tick (normally run by the 14 ms timer). */
    void timerCallback() override;

    // Read access for tests and tools.
    const Settings& getSettings() const { return settings; }
    float getZoom() const { return zoom; }
    MinideckComponent& getMinideck (int index) { return *minidecks[(size_t) index]; }
    WaveformComponent& getWaveformView (int index) { return *waveforms[(size_t) index]; }
    WaveformCompositor& getCompositor() { return compositor; }
    TouchEngineController& getTouchEngine() { return touchEngine; }
    SettingsWindow* getSettingsWindow() { return settingsWindow.get(); }
    DeckRecords& getDeckRecords() { return *decks; }
    MetaRecords& getMetaRecords() { return *metas; }
    const SocketThread& getSocketThread() const { return *socketThread; }
    const juce::String& getLastTitle (int index) const { return tick.lastTitle (index); }
    int getBeatToPlay() const { return beatToPlay.load(); }
    int getMetronomeDeck() const { return metronomeDeck.load(); }
    bool isOscConnected() const { return oscConnected; }
    /** The OSC sender thread: track announcements, and any other output's batches to the same
        destination. */
    OscSender& getOscSender() { return oscSender; }
    AudioDeviceWatcher& getAudioDeviceWatcher() { return *audioDeviceWatcher; }
    Metronome& getMetronome() { return metronome; }
    BeatOutputs& getBeatOutputs() { return beatOutputs; }
    overlay::OverlayService& getOverlayService() { return overlayService; }
    timecode::TimecodeOutputs& getTimecodeOutputs() { return timecodeOutputs; }
    const setlist::SetList& getSetList() const { return setList; }
    setlist::SetListWriter& getSetListWriter() { return setListWriter; }
    setlist::NowPlayingWriter& getNowPlayingWriter() { return nowPlayingWriter; }

    IconButton settingsButton;
    juce::TextButton zoomInButton { "+" };
    juce::TextButton zoomOutButton { "-" };

    /** The feed's health in one line, between "+" and the cog. */
    juce::Label feedStatusLabel;
    const feedhealth::FeedWatch& getFeedWatch() const { return feedWatch; }

    static constexpr float minZoom = 0.25f, maxZoom = 8.0f, zoomStep = 1.25f;

private:
    void setZoom (float newZoom);
    void selectMetronomeDeck (int deckNumber);
    void restartReceiver();
    void reconnectOsc();
    void keepTypedSettings();
    void updateFeedHealth();
    void logCounters (juce::uint32 nowMs); // survived faults and Link peers, to the log
    static void reportUnparsableDeviceState();
    void openAudioDevice();

    float zoom = 1.0f;
    std::array<std::unique_ptr<MinideckComponent>, 4> minidecks;
    std::array<std::unique_ptr<WaveformComponent>, 4> waveforms;
    // Builds each track's geometry once, off the message thread, for its view and the compositor.
    std::shared_ptr<WaveformGeometryLoader> waveformLoader =
        std::make_shared<WaveformGeometryLoader>();
    WaveformCompositor compositor { "Zorvane Viewer Lite", waveformLoader };
    TouchEngineController touchEngine;
    std::unique_ptr<SettingsWindow> settingsWindow;
    DeckRecordsPtr decks = std::make_shared<DeckRecords>();
    MetaRecordsPtr metas = std::make_shared<MetaRecords>();
    Settings settings;
    Metronome metronome;
    OscSender oscSender;
    bool oscConnected = false;
    // Link and beat messages; declared after the OSC sender, which its beat thread sends
    // through, so that it stops first.
    BeatOutputs beatOutputs;
    std::optional<SocketThread> socketThread;
    // Timecode for lighting consoles; its LTC is written by the audio callback.
    timecode::TimecodeOutputs timecodeOutputs;
    int ticksSinceLtcCheck = 0;
    std::atomic<int> beatToPlay { 0 };
    std::atomic<int> metronomeDeck { 0 };
    std::atomic<bool> metronomeDeckChanged { false };
    std::unique_ptr<AudioDeviceWatcher> audioDeviceWatcher;

    // The receiver did not stop within its time limit during reload(): it is restarted with the
    // new settings by the first tick that finds it stopped, never while it still runs.
    bool receiverRestartPending = false;

    bool quitting = false; // set by stopForQuit: nothing is restarted any more

    // Starts the receiver again when it ended without being asked (see ReceiverWatch).
    ReceiverWatch receiverWatch;

    // The tick's decisions and the records it reads into (reused, so a tick does not allocate).
    TickDecisions tick;
    TickInput tickInput;
    std::array<TouchEngineController::DeckData, 4> deckData;

    feedhealth::FeedWatch feedWatch;
    feedhealth::FeedHealthLog feedLog;
    int receiverRestarts = 0; // started again after it ended unexpectedly (logged)
    CounterLog counterLog;
    juce::String lastLinkPeers;
    std::array<feed::DeckMotion, 4> deckMotion; // playing / paused / stopped, per deck
    std::array<BeatOutputs::DeckInput, 4> beatInputs;

    // The set list and the overlay page: the tick decides, the writer and the server do the
    // waiting on threads of their own.
    setlist::SetList setList;
    setlist::SetListWriter setListWriter;
    std::array<setlist::DeckInput, 4> setListInputs;
    bool setListKept = false;    // the writer keeps a set (the setting, as last applied)
    bool setListStarted = false; // reload() ran once: a set switched on later starts anew
    overlay::SnapshotBuilder overlaySnapshots;
    std::array<overlay::DeckView, 4> overlayDecks;
    overlay::OverlayService overlayService;

    // now-playing.txt: the tick decides what it says, the writer replaces it on its thread.
    void updateNowPlaying();
    setlist::NowPlayingWriter nowPlayingWriter;
    std::array<overlay::TrackText, 4> loadedTracks;
    juce::File nowPlayingFile;
    juce::String nowPlayingShown;
    bool nowPlayingWritten = false; // the file was given a text since the setting went on

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
