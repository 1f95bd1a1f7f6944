#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The settings cog, drawn in black on a 48 x 48 view box so that IconButton can recolour it. */
std::unique_ptr<juce::Drawable> createCogIcon();
