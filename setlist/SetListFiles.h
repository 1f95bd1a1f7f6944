#pragma once

#include "main/AppendFile.h"
#include "setlist/SetList.h"

#include <juce_core/juce_core.h>

namespace setlist
{

/** The set list files of one program run: "<date time>.csv" and "<date time>.txt" in a folder,
    named by the local time of the first entry and made at that entry. An existing file is never
    overwritten: the name gets " (2)", " (3)" ... instead.

    Each entry is appended to each file as one write and synced to the disk (AppendFile) before
    append() returns, so a crash or a power cut loses at most the row being written; a reader
    that meets a torn last row (one without its line end) skips it.

    Blocking (disk): [worker thread] only, never the message thread. Not thread-safe. */
class SetListFiles
{
public:
    explicit SetListFiles (juce::File folder);
    ~SetListFiles();

    /** Appends `entry`; false when a file could not be made or written (see lastError()). */
    bool append (const Entry& entry);

    juce::File csvFile() const { return csvPath; }
    juce::File textFile() const { return textPath; }
    const juce::String& lastError() const { return error; }

private:
    bool open (juce::int64 firstStartMillis);
    static bool writeAll (AppendFile& file, const juce::String& text);

    juce::File folder, csvPath, textPath;
    AppendFile csvOut, textOut;
    bool opened = false;
    juce::int64 firstStart = 0;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (SetListFiles)
};

/** The default folder: "ZorvaneViewer Set Lists" in the user's documents folder (the
    application-data folder is hidden on Linux, and these files are for the user). */
juce::File defaultSetListFolder();

/** `configured` when it is set, else the default folder. */
juce::File setListFolderFor (const juce::String& configured);

} // namespace setlist
