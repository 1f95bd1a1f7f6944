/*
 * Connects the Art-Net, LTC and MTC outputs through one TimecodeSourceBox. tick works out what to
 * publish (whether a live deck and an output exist, the track's start frame from the track table
 * or the default start, the rate and the motion) and publishes it into the box, which each output
 * reads on its own thread. configure applies the settings. updateLtcChannel maps the chosen LTC
 * channel to an index in the audio callback's buffer and logs status changes. renderLtc writes LTC
 * into that buffer channel.
 */
#include "TimecodeOutputs.h"

#include "log/EventLog.h"

#include <cmath>

namespace timecode
{
namespace
{
// The separator placed between the status parts.
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");
}

TimecodeOutputs::TimecodeOutputs (const juce::File& tableFile, Clock c)
    : clock (c), artNet (box, c), ltc (box, c), mtc (box, c), tableWatcher (tableFile)
{
}

TimecodeOutputs::~TimecodeOutputs() = default;

void TimecodeOutputs::configure (const Settings& settings)
{
    // The setting is clamped before it is turned into a rate.
    const auto newRate = frameRateFromSetting (Settings::clampTimecodeFps (settings.timecodeFps));
    const auto start = parseTimecode (settings.timecodeDefaultStart);
    defaultStartValid = start.has_value();
    // An unparsable default start falls back to 01:00:00:00, and statusText says so.
    const auto newDefault = start.value_or (Timecode { 1, 0, 0, 0 });
    if (newRate != rate || newDefault != defaultStart)
    {
        rate = newRate;
        defaultStart = newDefault;
        // tick never stores -1 (decks become 0 to 4), so its next call sees a change, recomputes
        // the start frame and bumps the epoch.
        lastLiveDeck = -1; // the next tick publishes the new start as a jump
    }

    artNet.setDestination (settings.timecodeArtnetAddress);
    ltcChannel = Settings::clampLtcChannel (settings.timecodeLtcChannel);
    // A disabled channel gets a gain of 0. decibelsToGain returns 0 at or below -100 dB.
    ltc.gain.store (ltcChannel > 0 ? (float) juce::Decibels::decibelsToGain (
                                         Settings::clampLtcLevel (settings.timecodeLtcLevel), -100.0)
                                   : 0.0f);
    mtc.setOutput (settings.timecodeMtcOutput);
    // Uses the raw text, so an invalid Art-Net address still counts as an output.
    anyOutput = settings.timecodeArtnetAddress.trim().isNotEmpty() || ltcChannel > 0
                || settings.timecodeMtcOutput.trim().isNotEmpty();
}

int64_t TimecodeOutputs::startFrameFor (const juce::String& title, const juce::String& artist) const
{
    // The table's start for this track wins; otherwise the default start is used, converted to a
    // frame at the current rate.
    const auto start = table->startFor (title, artist);
    return frameForTimecode (start.value_or (defaultStart), rate);
}

void TimecodeOutputs::tick (int liveDeck, const feed::MotionSnapshot& motion,
                            const juce::String& title, const juce::String& artist)
{
    // Any deck outside 1 to 4 means no live deck.
    if (liveDeck < 1 || liveDeck > 4)
        liveDeck = 0;

    const auto version = tableWatcher.version();
    // The table is replaced only when the watcher's version moved.
    const bool tableChanged = version != seenTableVersion;
    if (tableChanged)
    {
        seenTableVersion = version;
        table = tableWatcher.current();
    }

    auto next = published;
    // The start frame is recomputed only when the deck, the track or the table changed.
    if (liveDeck != lastLiveDeck || title != lastTitle || artist != lastArtist || tableChanged)
    {
        const auto startFrame = startFrameFor (title, artist);
        // A new deck or track always bumps the epoch; a table reload bumps it only if this track's
        // start frame moved.
        if (liveDeck != lastLiveDeck || title != lastTitle || artist != lastArtist
            || startFrame != next.startFrame)
            ++next.epoch;
        next.startFrame = startFrame;
        lastLiveDeck = liveDeck;
        lastTitle = title;
        lastArtist = artist;
    }
    // Active only with a live deck and at least one output configured.
    next.active = liveDeck != 0 && anyOutput;
    next.rate = rate;
    next.motion = motion;
    // Kept as the base for the next tick, so the epoch and start frame carry over.
    published = next;
    box.publish (published);
}

void TimecodeOutputs::updateLtcChannel (juce::AudioIODevice* device)
{
    int index = -1;
    juce::String problem;
    if (ltcChannel > 0)
    {
        // Bit i stands for output channel i + 1.
        const auto active = device != nullptr ? device->getActiveOutputChannels() : juce::BigInteger();
        if (device == nullptr)
            problem = "LTC: no audio output is open";
        else if (! active[ltcChannel - 1])
            problem = "LTC channel " + juce::String (ltcChannel) + " is not enabled on "
                      + device->getName();
        else if (active.countNumberOfSetBits() < 2)
            problem = "LTC channel " + juce::String (ltcChannel)
                      + " is the metronome's only output: enable another";
        else
        {
            // The callback's buffer holds the active outputs only, in channel order.
            index = 0;
            // Counts the active channels below the LTC channel; e.g. channel 4 with bits 0, 1 and
            // 3 set gives index 2.
            for (int i = 0; i < ltcChannel - 1; ++i)
                index += active[i] ? 1 : 0;
        }
    }
    ltcProblem = problem;
    // -1 makes renderLtc write nothing; atomic because the audio thread reads it.
    ltcBufferChannel.store (index);

    // The log: state changes of the outputs, and each reading of the table that skipped rows.
    auto status = statusText();
    // Logs only a change, with "Off" for an empty status.
    if (status != loggedStatus)
    {
        eventlog::write ("timecode", status.isEmpty() ? juce::String ("Off") : status);
        loggedStatus = status;
    }
    if (seenTableVersion != loggedTableVersion)
    {
        loggedTableVersion = seenTableVersion;
        const auto& problems = table->getProblems();
        if (! problems.empty())
        {
            // The first few, counted beyond: a line a person can read.
            juce::StringArray rows;
            // At most five rows; e.g. 8 problems give five rows and "and 3 more".
            for (size_t i = 0; i < problems.size() && i < 5; ++i)
                rows.add ("row " + juce::String (problems[i].row) + ": " + problems[i].reason);
            if (problems.size() > 5)
                rows.add ("and " + juce::String ((int) problems.size() - 5) + " more");
            eventlog::write ("timecode", juce::String (TrackTableFile::fileName) + " read, "
                                             + juce::String ((int) problems.size())
                                             + (problems.size() == 1 ? " row" : " rows")
                                             + " skipped: " + rows.joinIntoString ("; "));
        }
    }
}

void TimecodeOutputs::prepareToPlay (double sampleRate)
{
    ltc.prepare (sampleRate);
}

void TimecodeOutputs::renderLtc (juce::AudioBuffer<float>& buffer, int startSample,
                                 int numSamples) noexcept
{
    const auto channel = ltcBufferChannel.load (std::memory_order_relaxed);
    // Also guards against a buffer with fewer channels than the index assumes.
    if (channel < 0 || channel >= buffer.getNumChannels() || numSamples <= 0)
        return;
    // The clock is read as the callback runs, which is what render expects as its callback time.
    ltc.render (buffer.getWritePointer (channel, startSample), numSamples, clock());
}

juce::String TimecodeOutputs::statusText() const
{
    juce::StringArray parts;
    const auto artNetText = artNet.statusText();
    if (artNetText.isNotEmpty())
        parts.add (artNetText);
    if (ltcChannel > 0)
        parts.add (ltcProblem.isNotEmpty() ? ltcProblem : "LTC out " + juce::String (ltcChannel));
    const auto mtcText = mtc.statusText();
    if (mtcText.isNotEmpty())
        parts.add (mtcText);
    // The default-start and table warnings appear only when some output is on.
    if (parts.isEmpty())
        return {};
    if (! defaultStartValid)
        parts.add ("default start is not HH:MM:SS:FF: 01:00:00:00 used");
    const auto problems = table->problemsText();
    if (problems.isNotEmpty())
        parts.add (juce::String (TrackTableFile::fileName) + " " + problems + " (skipped)");
    return parts.joinIntoString (dot);
}

bool TimecodeOutputs::statusIsTrouble() const
{
    const auto text = statusText();
    // Trouble is found by phrases in the status texts, so any reworded message must keep its
    // phrase.
    return text.contains ("Cannot") || text.contains (" not ") || text.contains ("only output")
           || text.contains ("no audio output") || text.contains ("(skipped)");
}

} // namespace timecode
