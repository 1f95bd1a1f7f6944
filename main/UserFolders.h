#pragma once

#include <juce_core/juce_core.h>

/** The user's own folders that the program keeps its files under, as the system names them
    (UserFolders_<platform>.cpp). Each is an absolute path, also when the folder itself is
    missing: on Windows the shell makes it again (as Linux's paths stand whether or not the
    folder exists), and when the system cannot name it at all the answer is the temporary
    folder, never a path relative to the current drive's root. */
juce::File userApplicationDataFolder();
juce::File userDocumentsFolder();
