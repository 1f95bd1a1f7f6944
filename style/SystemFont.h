#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Names the platform's system interface face (".AppleSystemUIFont") as the default sans-serif
    face of `lookAndFeel`.

    Only macOS has a face of that name. JUCE's FreeType back end finds faces by exact family name
    and has no fallback: a name that matches no installed face draws no glyphs at all. So on other
    platforms the name is set only when such a face is really installed; otherwise the framework's
    own default sans-serif face (DejaVu Sans on Debian) stays in charge and text still renders.
    [message thread] */
void setSystemSansSerifTypefaceName (juce::LookAndFeel& lookAndFeel);

/** The name given to the system interface face: ".AppleSystemUIFont". */
const juce::String& systemSansSerifTypefaceName();
