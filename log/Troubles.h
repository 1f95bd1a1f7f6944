#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** The parts of the program that are failing now, as the header line names them in its trouble
    colour until they recover ("Cache folder not responding", "Set list not written").

    One trouble per part at a time: raising a part's trouble again with another text replaces it.
    Each change is written to the log once (raised, changed, recovered), so a part may raise its
    trouble at every failed attempt without flooding it.

    Threads: raise and clear from any thread (a short lock, never held while anything waits);
    the header reads summary() on the message thread. */
namespace troubles
{
/** [any thread] `part` ("cache", "setlist", ...) is failing now; `text` is what the header shows. */
void raise (const char* part, const juce::String& text);

/** [any thread] `part` has recovered (nothing happens when it had no trouble). */
void clear (const char* part);

/** [any thread] What the header shows: "" when nothing is failing, else the trouble raised
    first, with " +N more" when others are failing too. */
juce::String summary();

/** [any thread] The texts of every trouble now, the first raised first (tests). */
std::vector<juce::String> current();

/** The summary's rule alone. */
juce::String summarise (const std::vector<juce::String>& texts);
} // namespace troubles
