#include "FeedHealth.h"

namespace feedhealth
{
namespace
{
const juce::String separator = juce::String::fromUTF8 (" \xc2\xb7 "); // " · "
} // namespace

bool FeedStatusLine::isDue (juce::uint32 nowMs) const
{
    return ! started || nowMs - lastUpdateMs >= updateIntervalMs;
}

bool FeedStatusLine::update (juce::uint32 nowMs, const ReceiverCounters& counters,
                             const feed::ListenPlan& plan, int liveDecks)
{
    if (! started)
    {
        started = true;
        lastDatagrams = counters.datagrams;
        lastDatagramChangeMs = nowMs;
        windowStartMs = nowMs;
        windowStartDatagrams = counters.datagrams;
    }
    lastUpdateMs = nowMs;

    // A new address or port has heard nothing yet: its silence starts now, not at the old one's
    // last datagram.
    const auto where = plan.endpointText();
    const auto group = plan.joinGroup ? separator + "group " + feed::multicastGroup + " on "
                                            + plan.interfaceText()
                                      : juce::String();
    if (where + group != listenedOn)
    {
        listenedOn = where + group;
        lastDatagramChangeMs = nowMs;
    }

    if (counters.datagrams != lastDatagrams)
    {
        lastDatagrams = counters.datagrams;
        lastDatagramChangeMs = nowMs;
    }

    if (const auto elapsed = nowMs - windowStartMs; elapsed >= rateWindowMs)
    {
        rate = ((counters.datagrams - windowStartDatagrams) * 1000 + elapsed / 2) / elapsed;
        windowStartMs = nowMs;
        windowStartDatagrams = counters.datagrams;
    }

    if (counters.listening)
        failuresWhenListening = counters.bindFailures;

    juce::String newText;
    bool newTrouble = true;
    const auto silentMs = nowMs - lastDatagramChangeMs;

    if (! counters.listening && counters.bindFailures != failuresWhenListening)
    {
        newText = "Cannot listen on " + where + ": " + counters.bindError;
    }
    else if (counters.listening && counters.joinFailing)
    {
        newText = juce::String ("Cannot join ") + feed::multicastGroup + " on "
                  + plan.interfaceText() + ": " + counters.joinError;
    }
    else if (silentMs >= noFeedAfterMs)
    {
        newText = "No feed on " + where + " for " + juce::String (silentMs / 1000) + " s" + group;
    }
    else if (! counters.listening)
    {
        // The receiver has not tried to bind yet (it is starting, or restarting after a change).
        newTrouble = false;
        newText = "Opening " + where;
    }
    else
    {
        newTrouble = false;
        newText = "Listening on " + where + group + separator + juce::String (liveDecks)
                  + (liveDecks == 1 ? " deck" : " decks") + separator + juce::String (rate)
                  + " msg/s";
    }

    const bool changed = newText != text || newTrouble != trouble;
    text = newText;
    trouble = newTrouble;
    return changed;
}

const FeedWatch::SignalChanges& FeedWatch::updateDecks (
    const std::array<int64_t, 4>& microsSinceLastDatagram)
{
    live = 0;
    for (size_t i = 0; i < 4; ++i)
    {
        const auto since = microsSinceLastDatagram[i];
        if (deckIsLive (since))
            ++live;

        const bool noSignal = deckHasNoSignal (since);
        changes[i].reset();
        if (noSignal != marked[i])
        {
            marked[i] = noSignal;
            changes[i] = noSignal;
        }
    }
    return changes;
}
} // namespace feedhealth
