#pragma once

#include "feed/PlainWaveformId.h"

#include <juce_core/juce_core.h>

#include <string>

/** The names under which a deck's waveform may be cached.

    `primary` is the MD5 (RFC 1321) of the title's whole UTF-8 text, 32 lower-case hex digits:
    the identifier this program computes and requests. Senders are not consistent about titles
    with non-ASCII characters: some hash only as many leading bytes as the title has characters.
    `alternative` is that digest; it equals `primary` for ASCII titles. Every place that looks
    for a deck's cache file accepts either name, so a payload named either way is found and is
    never requested again. */
struct WaveformIds
{
    juce::String primary;
    juce::String alternative;

    bool hasAlternative() const { return alternative != primary; }
};

/** Both cache names of a title (`Meta::title` bytes). The only place that computes them. */
WaveformIds waveformIdsForTitle (const std::string& titleUtf8);

/** The deck's waveform identifier: `waveformIdsForTitle (title).primary`. */
juce::String waveformIdForTitle (const std::string& titleUtf8);

/** isPlainWaveformId (feed/PlainWaveformId.h) for a framework string. */
bool isPlainWaveformId (const juce::String& id);
