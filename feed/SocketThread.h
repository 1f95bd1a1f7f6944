#pragma once

#include "DeckRecords.h"
#include "main/Settings.h"

#include <juce_core/juce_core.h>

/** Background thread that owns the deck-feed socket (placeholder until the receiver lands). */
class SocketThread : public juce::Thread
{
public:
    SocketThread (DeckRecordsPtr decksIn, MetaRecordsPtr metasIn, const Settings& settingsIn)
        : juce::Thread ("SocketThread"), settings (settingsIn), decks (std::move (decksIn)), metas (std::move (metasIn)) {}

    ~SocketThread() override { stopThread (1000); }

    void run() override
    {
        while (! threadShouldExit())
            wait (50);
    }

    std::function<void()> onWaveformCached;

    /** Changed by the owner only while the thread is stopped. */
    Settings settings;

private:
    DeckRecordsPtr decks;
    MetaRecordsPtr metas;
};
