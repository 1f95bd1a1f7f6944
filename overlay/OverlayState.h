#pragma once

#include "feed/DeckMotion.h"
#include "feed/WaveformId.h"
#include "setlist/SetList.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace overlay
{

/** One deck as the overlay page sees it. */
struct DeckView
{
    juce::String title, artist, album;
    WaveformIds waveformIds;        // where its waveform may be cached; primary is what clients ask for
    double bpm = 0.0;
    int beat = 0;
    feed::MotionState state = feed::MotionState::neverReceived; // DeckMotion's rule at `nowMicros`
    feed::MotionSnapshot motion;
};

/** Everything the overlay server tells its clients at one tick: immutable once made, shared by
    every client that sends it. The texts are versioned: `textVersion` changes whenever a title,
    artist, album, waveform, the Live deck or the set list changes, so a client knows when the
    whole state must go out and when the motion alone will do.

    The JSON of a snapshot is made once, by whichever thread asks first. */
struct Snapshot
{
    int64_t nowMicros = 0; // feed::monotonicMicros() when the tick made it
    uint64_t textVersion = 0;
    int liveDeck = 0; // 1-4; 0: none
    std::array<DeckView, 4> decks {};
    std::shared_ptr<const setlist::Entries> setList; // never null in a snapshot from the builder

    /** Whether `primary` is the waveform identifier of a deck loaded now, and if so its ids. */
    const WaveformIds* loadedWaveform (const juce::String& primary) const;

    /** {"type":"state", ...}: the whole state (texts, motion, set list). */
    const std::string& stateJson() const;
    /** {"type":"motion", ...}: the decks' motion, beats and play states only. */
    const std::string& motionJson() const;

private:
    mutable std::once_flag stateOnce, motionOnce;
    mutable std::string state, motion;
};

using SnapshotPtr = std::shared_ptr<const Snapshot>;

/** Makes the snapshots of successive ticks and keeps their text version: [message thread]. */
class SnapshotBuilder
{
public:
    /** One tick's snapshot. `decks[i].state` and `.motion` are the tick's own; the set list is
        shared, not copied (a new pointer is a changed set list; null is none). */
    SnapshotPtr make (int64_t nowMicros, int liveDeck, const std::array<DeckView, 4>& decks,
                      std::shared_ptr<const setlist::Entries> setList);
    SnapshotPtr make (int64_t nowMicros, int liveDeck, const std::array<DeckView, 4>& decks,
                      const setlist::Entries& setList)
    {
        return make (nowMicros, liveDeck, decks, std::make_shared<const setlist::Entries> (setList));
    }

private:
    SnapshotPtr last;
};

/** JSON text of a string: quotes, backslashes and control characters escaped, and "<", ">"
    and "&" as \u escapes so that no text can ever read as markup, whatever a client does. */
void appendJsonString (std::string& out, const juce::String& text);

} // namespace overlay
