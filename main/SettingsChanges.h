#pragma once

#include "main/Settings.h"

#include <juce_core/juce_core.h>

/** The settings file's keys whose values differ between `before` and `after`, in file order:
    what the log says an apply changed (names only: a value may be a secret, as the overlay key
    is). [any thread] */
juce::StringArray changedSettingsKeys (const Settings& before, const Settings& after);
