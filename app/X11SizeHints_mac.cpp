#include "X11SizeHints.h"

// No X11 here: JUCE hands the constrainer's limits to the system's own window frame.
void publishSizeLimits (juce::Component&, const juce::ComponentBoundsConstrainer&) {}
