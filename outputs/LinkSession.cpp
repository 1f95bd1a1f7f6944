/*
 * Wraps a single Link peer that is created on the first setEnabled (true) and then kept, so later
 * calls only switch its networking on or off. Every other member first checks for a missing peer
 * and then does nothing, returns zero or returns a default Timeline. capture and commit each take
 * a fresh snapshot of the app session state and read or change it at the given time on a bar of
 * `quantum` beats; commit writes the whole snapshot back in one step.
 */
#include "LinkSession.h"

#include <ableton/Link.hpp>

#include <chrono>

struct LinkSession::Peer
{
    // The tempo a session starts with when we are its first peer; the leader sets its own.
    ableton::Link link { 120.0 };
};

LinkSession::LinkSession() = default;

LinkSession::~LinkSession() = default;

void LinkSession::setEnabled (bool shouldBeEnabled)
{
    if (shouldBeEnabled && peer == nullptr)
    {
        peer = std::make_unique<Peer>();
        // A start/stop sync setting chosen before the peer existed reaches Link here, because
        // setStartStopSync only forwards it once a peer exists.
        peer->link.enableStartStopSync (startStopSync);
    }
    if (peer != nullptr)
        peer->link.enable (shouldBeEnabled);
}

bool LinkSession::isEnabled() const
{
    return peer != nullptr && peer->link.isEnabled();
}

void LinkSession::setStartStopSync (bool shouldSync)
{
    startStopSync = shouldSync;
    if (peer != nullptr)
        peer->link.enableStartStopSync (shouldSync);
}

int LinkSession::numPeers() const
{
    return peer != nullptr && peer->link.isEnabled() ? (int) peer->link.numPeers() : 0;
}

LinkSession::Timeline LinkSession::capture (int64_t atMicros) const
{
    Timeline timeline;
    if (peer == nullptr)
        return timeline;

    const auto state = peer->link.captureAppSessionState();
    const std::chrono::microseconds at { atMicros };
    timeline.tempo = state.tempo();
    timeline.beat = state.beatAtTime (at, quantum);
    timeline.phase = state.phaseAtTime (at, quantum);
    timeline.playing = state.isPlaying();
    return timeline;
}

void LinkSession::commit (const Change& change, int64_t atMicros)
{
    if (peer == nullptr || change.empty())
        return;

    auto state = peer->link.captureAppSessionState();
    const std::chrono::microseconds at { atMicros };
    if (change.tempo)
        state.setTempo (*change.tempo, at);
    if (change.forcedBeat)
        state.forceBeatAtTime (*change.forcedBeat, at, quantum);
    // The play state is written only when it differs, so repeating the current state does not move
    // the time at which the session started or stopped.
    if (change.playing && *change.playing != state.isPlaying())
        state.setIsPlaying (*change.playing, at);
    peer->link.commitAppSessionState (state);
}

int64_t LinkSession::nowMicros()
{
    return (int64_t) ableton::Link::Clock {}.micros().count();
}
