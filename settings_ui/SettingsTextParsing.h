#pragma once

#include <juce_core/juce_core.h>

/** Reading the settings window's free-text fields back into settings values.
    Message thread only (pure functions, no state). */
namespace SettingsText
{
/** A port typed by the user: a decimal integer with optional leading white space and sign,
    read up to the first non-digit (no digits give 0), kept as its low 16 bits. "  -12abc"
    gives 65524, "70000" gives 4464. Digits beyond any integer width wrap the same way, with no
    overflow on the way. */
juce::uint16 parsePort (const juce::String& text);

/** A gain typed by the user, read as a double by the framework's rules (leading number, rest
    ignored) and clamped to 0-4 (Settings::clampMtGain): "100" gives 4, "-1" gives 0. Text that
    is not a number gives 0, and so do "nan" and "inf": a non-finite gain would reach the audio
    output and could not be written to the settings file as JSON. */
double parseGain (const juce::String& text);

/** An OSC destination port typed by the user: 1-65535 as typed; nothing or 0 gives the default
    port 8000; a number above 65535 is refused and gives `inUse`, the port used so far (a typo
    must not send to some other port). */
juce::uint16 parseOscPort (const juce::String& text, juce::uint16 inUse);

/** A port this program listens on (the feed's, the overlay page's), typed by the user: 1-65535
    in decimal digits, white space around them allowed. Anything else (out of range, a sign,
    letters, nothing) is refused and gives `inUse`, the port used so far, which the box then
    shows again: a typo must not move the feed or the page to some other port. */
juce::uint16 parseListenPort (const juce::String& text, juce::uint16 inUse);

/** A Link latency offset typed by the user (milliseconds), read like a gain and clamped to
    +-100: "500" gives 100, "-12.5 ms" gives -12.5, text that is not a number gives 0. */
double parseLatencyMs (const juce::String& text);

/** True when a status text reports trouble: it contains "error", "failed" or "warning",
    ignoring case. */
bool isTroubleStatus (const juce::String& status);

/** True when an output's status line (OSC destination, audio device) reports that the output
    does not work: it begins with "Cannot", "Waiting" or "No ". */
bool isOutputTrouble (const juce::String& status);

/** The machine's IPv4 addresses as dotted text, in the framework's order, without duplicates. */
juce::StringArray localIPv4Addresses();
} // namespace SettingsText
