/*
 * Simulates DJ decks playing through a playlist so the simulator can report their state. advanceTo
 * must be called with rising times. Its first call loads every deck partway into a track and
 * playing. Later calls move playing decks on at their pitch, collect beat crossings, end, reload,
 * pause and resume decks, and return those changes as events. stateValues and metaValues then read
 * a deck into the values of the type-1 and type-2 datagrams.
 */
#include "DeckSchedule.h"

#include <algorithm>
#include <cmath>

DeckSchedule::DeckSchedule (const SimulatorOptions& options, const std::vector<Track>& playlistIn)
    : playlist (playlistIn)
    , decks ((size_t) options.decks)
    , rng (Random::derive (options.seed, "schedule"))
    , loadEveryMin (options.loadEveryMin)
    , loadEveryMax (options.loadEveryMax)
    , pitchRange (options.pitchRangePercent)
    , pauses (options.pauses)
    , pitchRides (options.pitchRides)
{
    // Deck numbers are 1-based, while indices into `decks` are 0-based.
    for (size_t i = 0; i < decks.size(); ++i)
        decks[i].number = (int) i + 1;
}

const Track* DeckSchedule::trackOn (int index) const
{
    const auto& d = decks[(size_t) index];
    return d.trackIndex < 0 ? nullptr : &playlist[(size_t) d.trackIndex];
}

void DeckSchedule::load (Deck& d, double now, bool initial, std::vector<Event>& events,
                         int deckIndex)
{
    // Tracks are dealt round-robin across all decks and wrap at the end of the playlist: with 3
    // tracks and 2 decks, the first loads take 0 and 1, then 2, then 0.
    d.trackIndex = (int) (nextTrack++ % playlist.size());
    const auto& track = playlist[(size_t) d.trackIndex];
    // The pitch is drawn within ±pitchRange and rounded to 0.1 percent, so 3.14 becomes 3.1.
    d.pitch =
        pitchRange > 0 ? std::round (rng.between (-pitchRange, pitchRange) * 10.0) / 10.0 : 0.0;

    if (initial)
    {
        // The set is already running: start somewhere in the first third, playing.
        d.position = track.lengthSeconds * rng.between (0.05, 0.33);
        d.playing = true;
        d.resumeAt = -1;
    }
    else
    {
        d.position = 0;
        d.playing = false;
        d.resumeAt = now + rng.between (1.5, 3.0); // cueing
    }
    d.nextPauseAt = now + rng.between (20.0, 45.0);
    // nextLoadAt is 0 when not reloading; it is only compared while reloading() holds.
    d.nextLoadAt = reloading() ? now + rng.between (loadEveryMin, loadEveryMax) : 0.0;
    events.push_back ({ Change::loaded, deckIndex });
    if (d.playing)
        events.push_back ({ Change::started, deckIndex });
}

const ScriptedPause* DeckSchedule::scriptedPauseAt (int deckNumber, double now) const
{
    // The first of this deck's pause windows that contains `now` wins; `until` is exclusive.
    for (const auto& p : pauses)
        if (p.deck == deckNumber && now >= p.from && now < p.until)
            return &p;
    return nullptr;
}

double DeckSchedule::pitchAt (const Deck& d, double now) const
{
    double pitch = d.pitch;
    for (const auto& ride : pitchRides)
        if (ride.deck == d.number)
            pitch += ride.offsetAt (now);
    return pitch;
}

void DeckSchedule::play (Deck& d, const Track& track, int deckIndex, double now, double dt,
                         std::vector<BeatCrossing>* beats) const
{
    // A ridden pitch changes within the step: millisecond steps at the pitch of their middle
    // keep the beats' times exact to a few microseconds (a jump of the fader lands within one).
    const bool ridden = pitchAt (d, now - dt) != d.pitch || pitchAt (d, now) != d.pitch;
    const double step = ridden ? 0.001 : dt;
    for (double t = now - dt; t < now;)
    {
        const double length = std::min (step, now - t);
        const double rate = 1.0 + pitchAt (d, t + length / 2.0) / 100.0;
        const double before = d.position;
        d.position += length * rate;
        if (beats != nullptr)
            addCrossings (rate, track, deckIndex, before, t,
                          std::min (d.position, track.lengthSeconds), *beats);
        t += length;
        // Stops once the track's end is reached, and the caller clamps and ends the deck. The
        // length check stops the loop if a step cannot advance t.
        if (d.position >= track.lengthSeconds || length <= 0.0)
            break;
    }
}

void DeckSchedule::addCrossings (double rate, const Track& track, int deckIndex, double from,
                                 double startTime, double to, std::vector<BeatCrossing>& beats)
{
    // The position moves linearly from `from` to `to` at the pitched rate, so each whole beat
    // it passes has an exact time.
    const double beatSeconds = 60.0 / track.bpm;
    // first is the first beat strictly after `from`, so a beat lying exactly on `from` belongs to
    // the previous range, where `to` was inclusive.
    const double first = std::floor ((from - track.firstBeatSeconds) / beatSeconds) + 1.0;
    for (double k = first; track.firstBeatSeconds + k * beatSeconds <= to; k += 1.0)
    {
        const double at = track.firstBeatSeconds + k * beatSeconds;
        const auto inBar = (long long) k % 4;
        // The crossing time maps track seconds back to real time through the rate: 0.25 s past
        // `from` at rate 1.05 is about 0.238 s after startTime. Beat k = 0 counts as 1, and
        // negative k before the first beat still wraps into 1-4 (k = -1 gives 4).
        beats.push_back ({ deckIndex, startTime + (at - from) / rate, (int) ((inBar + 4) % 4) + 1,
                           track.bpm * rate });
    }
}

std::vector<DeckSchedule::Event> DeckSchedule::advanceTo (double now,
                                                          std::vector<BeatCrossing>* beats)
{
    std::vector<Event> events;

    if (! started)
    {
        // The first call only loads the decks and sets the time base; nothing moves until the next
        // call.
        started = true;
        lastTime = now;
        for (size_t i = 0; i < decks.size(); ++i)
            load (decks[i], now, true, events, (int) i);
        return events;
    }

    // A time earlier than the last one gives dt 0, so positions never run backward.
    const double dt = std::max (0.0, now - lastTime);
    lastTime = now;

    for (size_t i = 0; i < decks.size(); ++i)
    {
        auto& d = decks[i];
        const int index = (int) i;
        if (d.trackIndex < 0)
            continue;
        const auto& track = playlist[(size_t) d.trackIndex];

        if (d.playing)
        {
            play (d, track, index, now, dt, beats);
            if (d.position >= track.lengthSeconds)
            {
                // Clamped to the track length, so position and normalizedPosition stop at the end.
                d.position = track.lengthSeconds;
                d.playing = false;
                d.resumeAt = -1;
                events.push_back ({ Change::ended, index });
                if (reloading())
                    load (d, now, false, events, index);
                // The continue skips the pause and resume checks for a deck that ended or reloaded
                // in this call.
                continue;
            }
        }

        if (reloading() && now >= d.nextLoadAt)
        {
            load (d, now, false, events, index);
            continue;
        }

        // Each deck gets at most one of these changes per call: a resume, a scripted pause or a
        // random pause.
        if (! d.playing && d.resumeAt >= 0 && now >= d.resumeAt)
        {
            d.playing = true;
            d.resumeAt = -1;
            events.push_back ({ Change::started, index });
        }
        else if (! pauses.empty())
        {
            // Any scripted pause turns off random pauses on every deck. A deck pauses only while
            // it plays inside a window, and it resumes at that window's `until`.
            const auto* pause = d.playing ? scriptedPauseAt (d.number, now) : nullptr;
            if (pause != nullptr)
            {
                d.playing = false;
                d.resumeAt = pause->until;
                events.push_back ({ Change::paused, index });
            }
        }
        else if (d.playing && now >= d.nextPauseAt)
        {
            d.playing = false;
            // A random pause lasts 2-5 s, and the next one falls 20-45 s after the resume.
            d.resumeAt = now + rng.between (2.0, 5.0);
            d.nextPauseAt = d.resumeAt + rng.between (20.0, 45.0);
            events.push_back ({ Change::paused, index });
        }
    }
    return events;
}

int DeckSchedule::beatAt (const Track& track, double positionSeconds)
{
    // Example: 120 bpm, first beat at 0.5 s and position 2.6 s give floor(2.1 × 2) = 4 beats; 4 %
    // 4 = 0, so beat 1.
    const double beats = std::floor ((positionSeconds - track.firstBeatSeconds) * track.bpm / 60.0);
    const auto inBar = (long long) beats % 4;
    return (int) ((inBar + 4) % 4) + 1;
}

DeckStateValues DeckSchedule::stateValues (int index, double now) const
{
    const auto& d = decks[(size_t) index];
    DeckStateValues v;
    v.deck = d.number;
    const auto* track = trackOn (index);
    if (track == nullptr)
        return v;

    v.pitch = pitchAt (d, now);
    v.position = d.position;
    // Beats since the first beat, fractional, and negative before the first beat.
    v.position2 = (d.position - track->firstBeatSeconds) * track->bpm / 60.0;
    v.normalizedPosition = d.position / track->lengthSeconds;
    // Pitch 2 percent at 120 bpm reports 122.4 bpm.
    v.bpm = track->bpm * (1.0 + v.pitch / 100.0);
    v.length = track->lengthSeconds;
    v.beat = beatAt (*track, d.position);

    // Slow EQ moves around the neutral 0.5, different on every deck.
    const double phase = now * 0.2 + d.number * 1.7;
    // Each deck's phase is offset by 1.7 rad per deck number. The low band stays within 0.25-0.75,
    // the mid within 0.4-0.6 and the high within 0.35-0.65.
    v.eqLow = (float) (0.5 + 0.25 * std::sin (phase));
    v.eqMid = (float) (0.5 + 0.1 * std::sin (phase * 1.3 + 1.0));
    v.eqHigh = (float) (0.5 + 0.15 * std::sin (phase * 0.7 + 2.0));
    return v;
}

TrackMetaValues DeckSchedule::metaValues (int index) const
{
    TrackMetaValues m;
    m.deck = decks[(size_t) index].number;
    // An empty deck reports only its number, with empty strings.
    if (const auto* track = trackOn (index))
    {
        m.title = track->title;
        m.artist = track->artist;
        m.album = track->album;
        m.filePath = track->filePath();
    }
    return m;
}
