#pragma once

#include "setlist/SetList.h"

#include <juce_core/juce_core.h>

namespace setlist
{

/** The files of one set: "<date time>.csv" and "<date time>.txt" in a folder, named by the
    local time of the set's earliest start, and beside them the hidden ".<date time>.json" that
    lets the next run of the program continue the set. An existing file is never overwritten:
    the name gets " (2)", " (3)" ... instead.

    The rows are kept here in start order, and every change rewrites each file whole: the new
    text goes to a temporary file that is synced and renamed into place (see writeDurably()), so
    a crash, a power cut or a full disk leaves the last whole file, never a torn or merged row,
    and a file never exists without its first row. Rows that could not be written stay here and
    go out, in order, with the next write. When an earlier start makes the earliest one, the
    files take its name and the old names go.

    Blocking (disk): [worker thread] only, never the message thread. Not thread-safe. */
class SetListFiles
{
public:
    explicit SetListFiles (juce::File folder);

    /** A set whose files were written at most this long before a program start goes on. */
    static constexpr juce::int64 continueWithinMillis = 30 * 60 * 1000;

    /** Takes up the set in the folder that was written last, when that was at most
        continueWithinMillis before `nowMillis` and its files are still there: its rows come
        first, its files are rewritten. Call before the first row; false when there is none. */
    bool continueRecentSet (juce::int64 nowMillis);

    /** Adds `entry` in start order, to be written with the next write(). */
    void add (const Entry& entry);

    /** Adds `entry` in start order and writes the files; false when they could not be written
        (see lastError()): the entry is kept and goes out with the next write. */
    bool append (const Entry& entry);

    /** Writes what is not on the disk yet; true when everything is. */
    bool write();

    bool hasUnwritten() const { return unwritten; }
    const Entries& rows() const { return entries; }
    juce::File csvFile() const { return baseName.isEmpty() ? juce::File() : fileFor (".csv"); }
    juce::File textFile() const { return baseName.isEmpty() ? juce::File() : fileFor (".txt"); }
    /** Why the last write failed; empty after one that succeeded. */
    const juce::String& lastError() const { return error; }

private:
    juce::File fileFor (const juce::String& extension) const;
    juce::File stateFileFor (const juce::String& base) const;
    bool writeUnder (const juce::String& base, bool createOnly, bool& nameTaken);
    void removeFiles (const juce::String& base) const;

    juce::File folder;
    Entries entries;
    juce::String baseName; // empty until the files exist
    bool unwritten = false;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (SetListFiles)
};

/** The default folder: "ZorvaneViewer Set Lists" in the user's documents folder (the
    application-data folder is hidden on Linux, and these files are for the user). */
juce::File defaultSetListFolder();

/** `configured` when it is set, else the default folder. */
juce::File setListFolderFor (const juce::String& configured);

} // namespace setlist
