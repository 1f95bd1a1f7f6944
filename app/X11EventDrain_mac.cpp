#include "X11EventDrain.h"

// No X11 here: the system's own event loop hands every window event to JUCE, and nothing needs
// draining.
X11EventDrain::X11EventDrain() = default;
X11EventDrain::~X11EventDrain() = default;

void X11EventDrain::timerCallback() {}
