#include "MatchingText.h"

#include <glib.h>

#include <memory>

namespace timecode
{
juce::String foldForMatching (const juce::String& text)
{
    // GLib follows the Unicode tables whatever the process locale (towlower in the "C" locale
    // would leave "É" as it is). Case folding can decompose, so NFC comes last.
    using GText = std::unique_ptr<gchar, decltype (&g_free)>;
    const GText folded (g_utf8_casefold (text.toRawUTF8(), -1), &g_free);
    if (folded == nullptr)
        return text;
    const GText composed (g_utf8_normalize (folded.get(), -1, G_NORMALIZE_NFC), &g_free);
    return composed != nullptr ? juce::String::fromUTF8 (composed.get()) : text;
}
} // namespace timecode
