#pragma once

#include <juce_core/juce_core.h>

/** JSON text of `value` in the settings file's form: JUCE's multi-line layout (one member or
    element per line, two-space indentation, a space after each colon, CRLF line ends, none after
    the closing brace), with text kept as plain UTF-8.

    Differences from juce::JSON::toString, which the settings file cannot use as it stands:
    - only quotes, backslashes and the control characters U+0000-U+001F are escaped, with JSON's
      own escapes (\b \f \n \r \t, otherwise \u00XX); every other character is written as
      UTF-8 (JUCE escapes all non-ASCII text and writes BEL as "\a", which is not JSON);
    - doubles have at most 15 decimals (JUCE ignores the limit and writes 1/3 with 16);
      integral doubles keep one decimal ("1.0"), as JUCE writes them; non-finite ones are null.

    Objects keep their members in insertion order. Any thread. */
juce::String toJsonText (const juce::var& value);

/** One double as written by toJsonText (no locale involved). */
juce::String jsonNumberText (double value);
