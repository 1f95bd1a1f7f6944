#pragma once

#include "feed/DeckMotion.h"
#include "feed/MonotonicClock.h"
#include "main/Settings.h"
#include "outputs/timecode/ArtNetTimecodeSender.h"
#include "outputs/timecode/LtcGenerator.h"
#include "outputs/timecode/MtcOutput.h"
#include "outputs/timecode/TrackTableWatcher.h"
#include "timecode/TimecodeClock.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

namespace timecode
{

/** The Live deck's position as timecode for lighting consoles: Art-Net, LTC on an output
    channel of the metronome's device, and (where the platform gives one) MTC. The update tick
    tells it about the Live deck; each output follows on its own thread. Everything is off until
    `configure` turns an output on.

    Threads: construction, `configure`, `tick`, `updateLtcChannel` and `statusText` on the
    message thread; `prepareToPlay` and `renderLtc` on the audio thread. */
class TimecodeOutputs
{
public:
    using Clock = int64_t (*)();

    /** `tableFile`: the designer's timecode-tracks.csv (read again when it changes). */
    explicit TimecodeOutputs (const juce::File& tableFile, Clock clock = feed::monotonicMicros);
    ~TimecodeOutputs();

    /** [message thread] Applies the timecode settings. */
    void configure (const Settings& settings);

    /** [message thread] Once per update tick. `liveDeck` 1-4 (else none), its motion, its
        title and artist; a new deck, title or artist is a jump to the track's start. */
    void tick (int liveDeck, const feed::MotionSnapshot& motion, const juce::String& title,
               const juce::String& artist);

    /** [message thread] Which buffer channel carries LTC on `device` (its active outputs), or
        why none does; call after the device or its channels may have changed. Also writes a
        line to the program's log when the outputs' state changed since the last call ("timecode":
        what is sent where, or why not) and when timecode-tracks.csv was read with problems. */
    void updateLtcChannel (juce::AudioIODevice* device);

    /** [audio thread] */
    void prepareToPlay (double sampleRate);
    /** [audio thread] Writes LTC over the LTC channel of `buffer` (clicks included: that channel
        carries timecode only); silence there while nothing plays. */
    void renderLtc (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    /** [message thread] "Art-Net 2.255.255.255:6454 · LTC out 3 · MTC 'zorvane:timecode'", the
        reasons an output cannot send, and the track table's problems; empty while all is off. */
    juce::String statusText() const;
    /** Whether the status names a problem. */
    bool statusIsTrouble() const;

    /** The start of the Live deck's track now (frames at the current rate). */
    int64_t currentStartFrame() const noexcept { return published.startFrame; }
    uint32_t tableVersion() const noexcept { return tableWatcher.version(); }
    TrackTableWatcher& getTableWatcher() noexcept { return tableWatcher; }
    ArtNetTimecodeSender& getArtNet() noexcept { return artNet; }

private:
    int64_t startFrameFor (const juce::String& title, const juce::String& artist) const;

    const Clock clock;
    TimecodeSourceBox box;
    ArtNetTimecodeSender artNet;
    LtcGenerator ltc;
    MtcOutput mtc;
    TrackTableWatcher tableWatcher;

    // Message thread.
    FrameRate rate = FrameRate::fps25;
    Timecode defaultStart { 1, 0, 0, 0 };
    bool defaultStartValid = true;
    int ltcChannel = 0; // 1-based; 0 off
    juce::String ltcProblem;
    bool anyOutput = false;
    int lastLiveDeck = 0;
    juce::String lastTitle, lastArtist;
    uint32_t seenTableVersion = 0;
    std::shared_ptr<const TrackStartTable> table = std::make_shared<TrackStartTable>();
    TimecodeSource published;
    juce::String loggedStatus;
    uint32_t loggedTableVersion = 0;

    std::atomic<int> ltcBufferChannel { -1 }; // read by the audio thread; -1: none
};

} // namespace timecode
