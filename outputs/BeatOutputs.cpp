#include "BeatOutputs.h"

namespace
{
// " · " as UTF-8: a framework string made from plain char text must be ASCII.
const juce::String dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
} // namespace

BeatOutputs::BeatOutputs (BeatPulse::Clock c)
    : clock (c)
    , pulse (c)
{
    pulse.onBeat = [this] (const BeatPulseSchedule::Pulse& p)
    {
        if (onBeat)
            onBeat (p.deck, p.beatInBar, p.bpm);
    };
}

BeatOutputs::~BeatOutputs()
{
    pulse.stop();
    link.setEnabled (false);
}

void BeatOutputs::configure (const Settings& settings, bool beatMessages)
{
    startStopSync = settings.linkStartStopSync;
    latencyMs = Settings::clampLinkLatencyMs (settings.linkLatencyMs);

    link.setStartStopSync (startStopSync);
    if (settings.linkEnabled && ! link.isEnabled())
        leader.restart();
    link.setEnabled (settings.linkEnabled);

    beatsOn = beatMessages;
    if (beatsOn)
        pulse.start();
    else
        pulse.stop();
}

void BeatOutputs::tick (const std::array<DeckInput, 4>& decks, int liveDeck)
{
    for (size_t i = 0; i < decks.size(); ++i)
    {
        const auto& d = decks[i];
        // A new title alone does not reset the estimate: a deck that plays on keeps its beats
        // (a track loaded while playing jumps, which the estimator sees by itself), and a deck
        // that does not play has no grid anyway.
        auto& estimator = estimators[i];
        if (d.stampMicros != 0)
            estimator.observe (d.stampMicros, d.beat, d.bpm, d.playing);
        grids[i] = estimator.grid();
    }

    if (beatsOn)
        pulse.publish (grids);

    if (! link.isEnabled())
        return;

    const auto now = clock();
    LinkLeader::Input in;
    in.nowMicros = now;
    in.session = link.capture (now);
    in.liveDeck = liveDeck;
    in.latencyMs = latencyMs;
    in.startStopSync = startStopSync;
    if (liveDeck >= 1 && liveDeck <= 4)
    {
        const auto& live = decks[(size_t) liveDeck - 1];
        in.livePlaying = live.playing;
        in.liveBpm = live.bpm;
        in.liveGrid = grids[(size_t) liveDeck - 1];
    }
    const auto change = leader.decide (in);
    link.commit (change, now);
    lastSessionTempo = change.tempo ? *change.tempo : in.session.tempo;
}

juce::String BeatOutputs::linkPeersText() const
{
    if (! link.isEnabled())
        return {};
    return peersText (link.numPeers());
}

juce::String BeatOutputs::peersText (int peers)
{
    return "Link" + dot + juce::String (peers) + (peers == 1 ? " peer" : " peers");
}

juce::String BeatOutputs::linkStatusText() const
{
    if (! link.isEnabled())
        return {};
    const int deck = leader.leadingDeck();
    return linkPeersText() + dot + juce::String (lastSessionTempo, 2) + " BPM" + dot
           + (deck != 0 ? "led by deck " + juce::String (deck) : juce::String ("not leading"));
}

juce::String BeatOutputs::beatFailureText() const
{
    const int failures = pulse.getFailures();
    if (failures == 0)
        return {};
    return "Cannot send every beat: " + juce::String (failures)
           + (failures == 1 ? " failure, the last: " : " failures, the last: ")
           + pulse.getLastFailure();
}
