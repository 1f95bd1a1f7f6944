#include "MainComponent.h"

#include "feed/MonotonicClock.h"
#include "main/SettingsChanges.h"
#include "main/SettingsFile.h"
#include "log/EventLog.h"
#include "log/Troubles.h"
#include "outputs/AudioDeviceState.h"
#include "outputs/JackMessages.h"
#include "outputs/OutputChannels.h"
#include "outputs/TrackAnnouncement.h"
#include "style/CogIcon.h"
#include "style/LookAndFeels.h"

#include <algorithm>
#include <iostream>

namespace
{
constexpr int tickIntervalMs = 14;

// The header line: calm in the settings window's "fine" status colour, trouble in its "trouble"
// colour, so status text reads the same everywhere.
constexpr float feedStatusFontHeight = 15.0f;
constexpr int feedStatusGap = 12; // from the "+" button and the cog
constexpr int receiverStopTimeoutMs = 1000;
constexpr juce::uint32 beatMessageMaxWaitMs = 100;

void setLabelText (juce::Label& label, const juce::String& text)
{
    if (label.getText() != text)
        label.setText (text, juce::dontSendNotification);
}
} // namespace

namespace
{
// The LTC channel is looked up again this often (device or channels changed meanwhile).
constexpr int ltcCheckEveryTicks = 18;
} // namespace

MainComponent::MainComponent()
    : timecodeOutputs (getSettingsFolder().getChildFile (timecode::TrackTableFile::fileName))
{
    for (auto* button : { &zoomInButton, &zoomOutButton })
    {
        button->setLookAndFeel (&ReducedRoundButtonLookAndFeel::getInstance());
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1f1f1f));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    }

    setSystemSansSerifTypefaceName (juce::LookAndFeel::getDefaultLookAndFeel());

    loadSettings (settings);
    // The overlay's key is made once and kept: saved with the next settings change (enabling
    // the overlay is one), so the URLs a streaming program holds stay valid.
    if (settings.overlayKey.isEmpty())
        settings.overlayKey = overlay::makeOverlayKey();

    openAudioDevice();

    settingsButton.onClick = [this] { openSettingsWindow(); };
    settingsButton.setIcon (createCogIcon());
    addAndMakeVisible (settingsButton);

    addAndMakeVisible (zoomInButton);
    addAndMakeVisible (zoomOutButton);

    feedStatusLabel.setFont (juce::Font (feedStatusFontHeight, juce::Font::plain));
    feedStatusLabel.setJustificationType (juce::Justification::centred);
    feedStatusLabel.setColour (juce::Label::textColourId,
                               juce::Colour (SettingsWindowComponent::fineColour));
    feedStatusLabel.setMinimumHorizontalScale (1.0f); // cut with "...", not squeezed
    feedStatusLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (feedStatusLabel);
    zoomInButton.onClick = [this] { setZoom (zoom * zoomStep); };
    zoomOutButton.onClick = [this] { setZoom (zoom / zoomStep); };

    for (int i = 0; i < 4; ++i)
    {
        const auto deckNumber = (juce::uint8) (i + 1);
        minidecks[(size_t) i] =
            std::make_unique<MinideckComponent> ("Deck " + juce::String (deckNumber), deckNumber);
        minidecks[(size_t) i]->onMetronomeSelected = [this] (juce::uint8 n)
        { selectMetronomeDeck (n); };
        addAndMakeVisible (*minidecks[(size_t) i]);

        waveforms[(size_t) i] = std::make_unique<WaveformComponent> (waveformLoader);
        addAndMakeVisible (*waveforms[(size_t) i]);
    }

    addAndMakeVisible (compositor);
    compositor.toBack();

    // Beat messages leave through the sender thread's live lane, after every queued track
    // announcement; a beat that cannot leave within a short while is worth nothing and dropped.
    beatOutputs.onBeat = [this] (int deck, int beatInBar, double bpm)
    {
        oscSender.queue ({ juce::OSCMessage (juce::OSCAddressPattern (
                                                 trackAnnouncementAddress (deck, "/beat")),
                                             (juce::int32) beatInBar, (float) bpm) },
                         OscSender::Lane::live, beatMessageMaxWaitMs);
    };

    socketThread.emplace (decks, metas, settings);
    socketThread->onWaveformCached = [] {};

    startTimer (tickIntervalMs);
    setSize (1200, 900);
    reload();
    setVisible (true);
}

MainComponent::~MainComponent()
{
    stopForQuit (receiverStopTimeoutMs); // the application has normally done so already
    audioDeviceWatcher.reset();
    shutdownAudio();

    zoomInButton.setLookAndFeel (nullptr);
    zoomOutButton.setLookAndFeel (nullptr);
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1e1e));
}

void MainComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int header = juce::jmin (h, 56);
    const int buttonY = header / 2 - 20;

    zoomOutButton.setBounds (20, buttonY, 40, 40);
    zoomInButton.setBounds (68, buttonY, 40, 40);
    settingsButton.setBounds (w - 60, buttonY, 40, 40);
    const int statusX = zoomInButton.getRight() + feedStatusGap;
    feedStatusLabel.setBounds (statusX, 0,
                               juce::jmax (0, settingsButton.getX() - feedStatusGap - statusX),
                               header);
    compositor.setBounds (0, 0, 2, 2);

    const int areaWidth = juce::jmax (w - 40, 0);
    const int areaHeight = juce::jmax (h - header - 40, 0);
    const int rowHeight = areaHeight / 4;
    const int minideckWidth = juce::jmin (areaWidth, 400);
    const int itemHeight = juce::jmax (rowHeight - 20, 0);

    for (int i = 0; i < 4; ++i)
    {
        const int rowY = header + 20 + i * rowHeight;
        minidecks[(size_t) i]->setBounds (20 + areaWidth - minideckWidth, rowY + 10, minideckWidth,
                                          itemHeight);
        waveforms[(size_t) i]->setBounds (20, rowY + 10, areaWidth - minideckWidth, itemHeight);
    }
}

//==============================================================================
void MainComponent::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    metronome.prepareToPlay (samplesPerBlockExpected, sampleRate);
    timecodeOutputs.prepareToPlay (sampleRate);
}

void MainComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill)
{
    bufferToFill.clearActiveBufferRegion();

    const auto click = (juce::uint8) (beatToPlay.load (std::memory_order_relaxed) & 0xff);
    if (click >= 1 && click <= 4)
        metronome.requestedClick = click;

    metronome.getNextAudioBlock (bufferToFill.buffer);
    if (bufferToFill.buffer != nullptr)
        timecodeOutputs.renderLtc (*bufferToFill.buffer, bufferToFill.startSample,
                                   bufferToFill.numSamples);
}

void MainComponent::releaseResources() {}

//==============================================================================
void MainComponent::reload()
{
    eventlog::setSecret (settings.overlayKey);

    // The receiver's copy is what it listens with: a change elsewhere leaves it listening.
    if (receiverRestartPending || ! socketThread->isThreadRunning()
        || feed::receiverSettingsChanged (socketThread->settings, settings))
        restartReceiver();

    if (juce::parseXML (settings.audioDevice) == nullptr)
        reportUnparsableDeviceState();

    metronome.gain.store ((float) Settings::clampMtGain (settings.mtGain));
    reconnectOsc();
    compositor.publishEnabled.store (settings.syphonSpoutEnabled);
    touchEngine.setToxFile (settings.toxFile);
    touchEngine.setEnabled (settings.touchEngineEnabled);
    beatOutputs.configure (settings, settings.sendOSC && settings.sendOSCBeats);
    timecodeOutputs.configure (settings);
    timecodeOutputs.updateLtcChannel (deviceManager.getCurrentAudioDevice());

    setList.setMinSeconds (Settings::clampSetListMinSeconds (settings.setListMinSeconds));
    setListWriter.setFolder (setlist::setListFolderFor (settings.setListFolder));
    if (settings.setListEnabled != setListKept)
    {
        // Switched on, the set starts then (at the program's start it goes on with the set
        // written last, if that was a few minutes ago); switched off, nothing is kept or shown.
        if (settings.setListEnabled)
            setListWriter.startSet (! setListStarted);
        else
            setListWriter.endSet();
        setListKept = settings.setListEnabled;
    }
    setListStarted = true;
    const auto playingFile =
        setlist::setListFolderFor (settings.setListFolder).getChildFile ("now-playing.txt");
    if (nowPlayingWritten && (! settings.nowPlayingEnabled || playingFile != nowPlayingFile))
    {
        // Switched off or moved: the old file says nothing any more, rather than a stale title.
        nowPlayingWriter.show (nowPlayingFile, {});
        nowPlayingWritten = false;
    }
    nowPlayingFile = playingFile;
    overlayService.configure ({ settings.overlayEnabled,
                                { settings.overlayListen, (int) settings.overlayPort,
                                  settings.overlayKey } });
}

void MainComponent::restartReceiver()
{
    if (quitting)
        return;

    if (socketThread->isThreadRunning())
    {
        socketThread->signalThreadShouldExit();
        if (! socketThread->waitForThreadToExit (receiverStopTimeoutMs))
        {
            receiverRestartPending = true;
            return;
        }
    }

    receiverRestartPending = false;
    socketThread->settings = settings;
    socketThread->startThread();
    receiverWatch.started (juce::Time::getMillisecondCounter());
}

void MainComponent::reconnectOsc()
{
    // The sender thread resolves the host: nothing here waits for a name server.
    const auto host = settings.oscIP.isEmpty() ? juce::String ("127.0.0.1") : settings.oscIP;
    const int port = settings.oscPort == 0 ? Settings::defaultOscPort : (int) settings.oscPort;
    oscConnected = oscSender.configure (settings.sendOSC, host, port);

    if (settings.sendOSC)
        tick.forgetTitles();
}

void MainComponent::openAudioDevice()
{
    auto state = juce::parseXML (settings.audioDevice);
    if (state == nullptr)
        reportUnparsableDeviceState();

    // Scanning for devices with no JACK server running makes libjack print dozens of lines.
    JackMessages::install();
    {
        JackMessages::ScopedQuiet quiet;
        setAudioChannels (0, 2, state.get());
    }
    OutputChannels::settleAfterOpen (deviceManager, state.get(), 2);

    if (deviceManager.getCurrentAudioDevice() == nullptr)
        eventlog::report ("audio", "No audio output could be opened: the metronome stays silent "
                                   "until one appears.");

    audioDeviceWatcher = std::make_unique<AudioDeviceWatcher> (deviceManager, 0, 2);
}

void MainComponent::reportUnparsableDeviceState()
{
    // Spelled and unterminated exactly so on purpose: it is the program's established diagnostic,
    // and tools and tests that watch standard output match this text.
    std::cout << "Errpr" << std::flush;
}

bool MainComponent::saveSettings (const Settings& s)
{
    const auto device = describeAudioDevice (deviceManager);
    const bool saved = ::saveSettings (s, &device);
    if (! saved)
        eventlog::report ("settings", "Cannot save the settings file " + getSettingsFile().getFullPathName());
    return saved;
}

void MainComponent::applySettings (const Settings& newSettings)
{
    const auto changed = changedSettingsKeys (settings, newSettings);
    settings = newSettings;
    saveSettings (settings);
    if (! changed.isEmpty())
        eventlog::write ("settings", "Applied: " + changed.joinIntoString (", ") + " changed");
    reload();
}

void MainComponent::saveForQuit()
{
    if (quitting)
        return;
    quitting = true;
    keepTypedSettings();
    stopTimer();
    socketThread->signalThreadShouldExit();
}

bool MainComponent::stopForQuit (int timeoutMs)
{
    saveForQuit();

    // One time limit for both: each may be inside a read of the same stalled disk.
    const auto deadline =
        juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    const auto timeLeft = [deadline]
    {
        const auto left = (juce::int32) (deadline - juce::Time::getMillisecondCounter());
        return juce::jmax (0, (int) left);
    };

    const bool loaderStopped = waveformLoader->stopWithin (timeLeft());
    const bool receiverStopped = socketThread->waitForThreadToExit (timeLeft());
    return loaderStopped && receiverStopped;
}

void MainComponent::keepTypedSettings()
{
    if (settingsWindow == nullptr)
        return;

    // Quitting: save what was typed and not yet confirmed; nothing is restarted any more.
    settingsWindow->onSettingsChanged = [this] (Settings s)
    {
        const auto changed = changedSettingsKeys (settings, s);
        settings = s;
        if (saveSettings (settings) && ! changed.isEmpty())
            eventlog::write ("settings",
                             "Saved on quitting: " + changed.joinIntoString (", ") + " changed");
    };
    settingsWindow->content->applyPendingEdits();
}

void MainComponent::openSettingsWindow()
{
    settingsWindow = std::make_unique<SettingsWindow> ("Settings", juce::Colour (0xff555555),
                                                       juce::DocumentWindow::allButtons, settings,
                                                       deviceManager);
    settingsWindow->content->statusProvider = [this] { return touchEngine.getStatus(); };
    settingsWindow->content->oscStatusProvider = [this]
    {
        // A beat that could not be sent is trouble of this page's outputs: said first.
        auto text = oscSender.getStatus().toText();
        const auto beats = beatOutputs.beatFailureText();
        if (beats.isNotEmpty())
            text = beats
                   + (text.isNotEmpty() ? juce::String::fromUTF8 (" \xc2\xb7 ") + text
                                        : juce::String());
        return text;
    };
    settingsWindow->content->audioStatusProvider = [this]
    { return audioDeviceWatcher->getStatusText(); };
    settingsWindow->content->linkStatusProvider = [this] { return beatOutputs.linkStatusText(); };
    auto& stream = settingsWindow->content->streamSettings;
    stream.overlayStatusProvider = [this] { return overlayService.statusText(); };
    stream.setListStatusProvider = [this] { return setListWriter.lastError(); };
    settingsWindow->content->timecodeSettings.statusProvider = [this]
    { return timecodeOutputs.statusText(); };
    settingsWindow->content->timecodeSettings.troubleProvider = [this]
    { return timecodeOutputs.statusIsTrouble(); };
    settingsWindow->setVisible (true);
    settingsWindow->toFront (true);
    settingsWindow->onSettingsChanged = [this] (Settings s) { applySettings (s); };
    settingsWindow->onClose = [this]
    {
        settingsWindow.reset();
        reload();
    };
}

void MainComponent::setZoom (float newZoom)
{
    zoom = juce::jlimit (minZoom, maxZoom, newZoom);
    for (auto& view : waveforms)
        view->zoom.store (zoom);
    compositor.zoom.store (zoom);
}

void MainComponent::selectMetronomeDeck (int deckNumber)
{
    metronomeDeck.store (deckNumber);
    metronomeDeckChanged.store (true);
}

//==============================================================================
void MainComponent::timerCallback()
{
    if (receiverWatch.shouldRestart (socketThread->isThreadRunning(), receiverRestartPending,
                                     juce::Time::getMillisecondCounter()))
    {
        if (! receiverRestartPending)
            eventlog::write ("feed", "The receive thread had ended: started again ("
                                         + juce::String (++receiverRestarts) + " times so far, "
                                         + juce::String ((juce::int64) socketThread->threadFailures.load())
                                         + " failures, " + juce::String ((juce::int64) socketThread->datagramsFailed.load())
                                         + " datagrams that could not be handled)");
        restartReceiver();
    }

    decks->readAll (tickInput.decks);
    metas->readAll (tickInput.metas);
    tickInput.metronomeDeck = metronomeDeck.load();
    tickInput.metronomeDeckChanged = metronomeDeckChanged.load();
    tickInput.oscConnected = oscConnected;

    const auto& actions = tick.decide (tickInput);

    if (actions.markMetronomeDeck)
    {
        for (int n = 1; n <= 4; ++n)
        {
            auto& minideck = *minidecks[(size_t) n - 1];
            minideck.repaint();
            minideck.metronomeSelected = (actions.metronomeDeck == n);
        }
        metronomeDeckChanged.store (false);
    }

    if (actions.beatToPlay.has_value())
        beatToPlay.store (*actions.beatToPlay);

    const auto now = feed::monotonicMicros();
    // Whether the feed goes on while a deck is silent decides how long that deck counts as playing.
    int64_t newestArrival = 0;
    for (const auto& d : tickInput.decks)
        newestArrival = std::max (newestArrival, d.arrivalMicros);

    for (size_t i = 0; i < 4; ++i)
    {
        const auto& d = tickInput.decks[i];
        const auto& act = actions.decks[i];
        const auto& texts = tick.texts ((int) i);

        if (act.announce)
            oscSender.announce ((int) i + 1,
                                makeTrackAnnouncement ((int) i + 1, texts.title, texts.artist,
                                                       texts.album, (float) d.bpm));

        // Beats and the play state follow the feed by arrival time; the track's title bytes,
        // not the announcement memory (which a reload clears), tell a new track.
        auto& motion = deckMotion[i];
        if (act.trackChanged)
            motion.trackChanged();
        motion.update (feed::MotionSample::fromDeck (d), now);
        motion.feedHeard (newestArrival);
        beatInputs[i] = { d.arrivalMicros, d.beat, d.bpm,
                          motion.stateAt (now) == feed::MotionState::playing };

        const auto state = motion.stateAt (now);
        loadedTracks[i] = { texts.title, texts.artist };
        setListInputs[i] = { act.trackChanged, motion.trackPlayingAt (now),
                             motion.playStretchStart(), texts.title, texts.artist, texts.album,
                             d.bpm };
        if (settings.overlayEnabled)
            overlayDecks[i] = { texts.title, texts.artist, texts.album, texts.ids, d.bpm,
                                d.beat,      state,        motion.snapshot() };

        auto& view = *waveforms[i];
        view.loadFromFile (texts.ids, false);
        view.normalizedPosition.store (d.normalizedPosition);
        view.setMotion (motion.snapshot());

        compositor.updateDeck ((int) i, texts.ids, d.normalizedPosition);
        compositor.setMotion ((int) i, motion.snapshot());

        auto& minideck = *minidecks[i];
        if (act.setTitleLabel)
            setLabelText (minideck.titleLabel, texts.title);
        if (act.setArtistLabel)
            setLabelText (minideck.artistLabel, texts.artist);
        if (act.setAlbumLabel)
            setLabelText (minideck.albumLabel, texts.album);
        minideck.normalizedPosition = d.normalizedPosition;

        if (act.counterBeat.has_value())
        {
            minideck.beatCounter.beat = *act.counterBeat;
            if (act.repaintCounter)
                minideck.beatCounter.repaint();
        }

        auto& data = deckData[i];
        data.title = texts.title;
        data.artist = texts.artist;
        data.album = texts.album;
        data.bpm = d.bpm;
        data.normalizedPosition = d.normalizedPosition;
        data.beat = d.beat;
    }

    // After the announcements: a deck's beats never go out before its track.
    beatOutputs.tick (beatInputs, tickInput.metronomeDeck);

    const auto live = tickInput.metronomeDeck;
    if (live >= 1 && live <= 4)
        timecodeOutputs.tick (live, deckMotion[(size_t) live - 1].snapshot(),
                              tick.texts (live - 1).title, tick.texts (live - 1).artist);
    else
        timecodeOutputs.tick (0, {}, {}, {});
    if (++ticksSinceLtcCheck >= ltcCheckEveryTicks)
    {
        ticksSinceLtcCheck = 0;
        timecodeOutputs.updateLtcChannel (deviceManager.getCurrentAudioDevice());
    }

    touchEngine.pushDecks (deckData);

    for (const auto& entry : setList.update (setListInputs, now, juce::Time::currentTimeMillis()))
        if (setListKept)
            setListWriter.add (entry);
    if (settings.overlayEnabled)
        overlayService.publish (overlaySnapshots.make (now, tickInput.metronomeDeck, overlayDecks,
                                                       setListWriter.rows()));
    updateNowPlaying();

    updateFeedHealth();
}

void MainComponent::updateNowPlaying()
{
    if (! settings.nowPlayingEnabled)
        return;
    const auto line = overlay::nowPlayingLine (
        overlay::nowPlaying (tickInput.metronomeDeck, loadedTracks, *setListWriter.rows()));
    if (nowPlayingWritten && line == nowPlayingShown)
        return;
    nowPlayingWriter.show (nowPlayingFile, line);
    nowPlayingShown = line;
    nowPlayingWritten = true;
}

void MainComponent::updateFeedHealth()
{
    const auto now = feed::monotonicMicros();
    std::array<int64_t, 4> sinceLast {};
    for (size_t i = 0; i < 4; ++i)
        sinceLast[i] = deckMotion[i].microsSinceLastDatagram (now);

    const auto& changes = feedWatch.updateDecks (sinceLast);
    for (size_t i = 0; i < 4; ++i)
        if (changes[i].has_value())
        {
            waveforms[i]->noSignal.store (*changes[i]);
            auto& counter = minidecks[i]->beatCounter;
            counter.dimmed = *changes[i];
            counter.repaint();
        }

    auto& line = feedWatch.line;
    const auto nowMs = juce::Time::getMillisecondCounter();
    if (! line.isDue (nowMs))
        return;

    feedhealth::ReceiverCounters counters;
    counters.datagrams = socketThread->datagramsHandled.load();
    counters.bindFailures = socketThread->bindFailures.load();
    counters.listening = socketThread->listening.load();
    if (! counters.listening)
        counters.bindError = socketThread->lastBindError();
    counters.joinFailing = socketThread->joinFailing.load();
    if (counters.joinFailing)
        counters.joinError = socketThread->lastJoinError();

    // The receiver's own copy: while a restart is pending it still listens where it did.
    line.update (nowMs, counters, feed::listenPlanFor (socketThread->settings),
                 feedWatch.liveDecks());

    feedLog.observe (line.getText(), sinceLast);
    logCounters (nowMs);

    // A part failing now comes first, where a narrow window does not cut it off. While Link is
    // on, its peer count follows the feed's line. The label repaints itself only when its text
    // or colour really changes.
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    const auto partTrouble = troubles::summary();
    auto text = partTrouble.isEmpty() ? line.getText() : partTrouble + dot + line.getText();
    const auto linkText = beatOutputs.linkPeersText();
    if (linkText.isNotEmpty())
        text << dot << linkText;

    feedStatusLabel.setText (text, juce::dontSendNotification);
    feedStatusLabel.setColour (juce::Label::textColourId,
                               juce::Colour (line.isTrouble() || partTrouble.isNotEmpty()
                                                 ? SettingsWindowComponent::troubleColour
                                                 : SettingsWindowComponent::fineColour));
}

void MainComponent::logCounters (juce::uint32 nowMs)
{
    const auto& r = *socketThread;
    counterLog.observe ("feed", "datagrams that could not be handled", r.datagramsFailed.load(), nowMs);
    counterLog.observe ("feed", "receive thread failures", r.threadFailures.load(), nowMs);
    counterLog.observe ("cache", "waveform payloads dropped (the store queue was full)", r.payloadsDropped(), nowMs);
    counterLog.observe ("cache", "cache jobs that failed", r.cacheJobsFailed(), nowMs);
    counterLog.observe ("cache", "cache jobs left on a disk that did not answer", r.cacheJobsStuck(), nowMs);
    counterLog.observe ("cache", "cache worker threads that could not be started", r.cacheWorkerStartFailures(), nowMs);
    counterLog.observe ("cache", "cache worker restarts", r.cacheWorkerRestarts(), nowMs);
    counterLog.observe ("loader", "waveform builds that failed", (juce::uint64) waveformLoader->getFailedBuildCount(), nowMs);
    counterLog.observe ("loader", "waveform loader restarts", (juce::uint64) waveformLoader->getWorkerRestartCount(), nowMs);
    counterLog.observe ("loader", "waveform loader threads that could not be started",
                        (juce::uint64) waveformLoader->getStartFailureCount(), nowMs);
    counterLog.observe ("osc", "OSC sender thread failures", (juce::uint64) oscSender.getThreadFailures(), nowMs);

    counterLog.observe ("setlist", "set list requests dropped (the writer was stuck)",
                        (juce::uint64) setListWriter.droppedCount(), nowMs);

    if (const auto peers = beatOutputs.linkPeersText(); peers != lastLinkPeers)
    {
        lastLinkPeers = peers;
        eventlog::write ("link", peers.isEmpty() ? juce::String ("Link off") : peers);
    }
}
