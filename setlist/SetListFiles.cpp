#include "SetListFiles.h"

#include "main/UserFolders.h"
#include "setlist/DurableFile.h"
#include "setlist/SetListFormat.h"

namespace setlist
{
namespace
{
juce::var entryToVar (const Entry& e)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("start", e.startMillis);
    o->setProperty ("deck", e.deck);
    o->setProperty ("title", e.title);
    o->setProperty ("artist", e.artist);
    o->setProperty ("album", e.album);
    o->setProperty ("bpm", e.bpm);
    return juce::var (o);
}

bool entryFromVar (const juce::var& v, Entry& e)
{
    const auto& start = v["start"];
    if (! v.isObject() || ! (start.isInt64() || start.isInt() || start.isDouble()))
        return false;
    e.startMillis = (juce::int64) v["start"];
    e.deck = juce::jlimit (1, 4, (int) v["deck"]);
    e.title = v["title"].toString();
    e.artist = v["artist"].toString();
    e.album = v["album"].toString();
    e.bpm = (double) v["bpm"];
    return e.title.isNotEmpty();
}

std::string utf8 (const juce::String& s)
{
    return std::string (s.toRawUTF8(), s.getNumBytesAsUTF8());
}
} // namespace

juce::File defaultSetListFolder()
{
    return userDocumentsFolder().getChildFile ("ZorvaneViewer Set Lists");
}

juce::File setListFolderFor (const juce::String& configured)
{
    if (configured.isNotEmpty() && juce::File::isAbsolutePath (configured))
        return juce::File (configured);
    return defaultSetListFolder();
}

SetListFiles::SetListFiles (juce::File f) : folder (std::move (f)) {}

juce::File SetListFiles::fileFor (const juce::String& extension) const
{
    return folder.getChildFile (baseName + extension);
}

juce::File SetListFiles::stateFileFor (const juce::String& base) const
{
    return folder.getChildFile ("." + base + ".json");
}

bool SetListFiles::continueRecentSet (juce::int64 nowMillis)
{
    if (! entries.empty() || baseName.isNotEmpty() || ! folder.isDirectory())
        return false;

    juce::var newest;
    juce::String newestBase;
    juce::int64 newestWritten = 0;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*.json"))
    {
        if (f.getSize() > 16 * 1024 * 1024)
            continue;
        const auto state = juce::JSON::parse (f.loadFileAsString());
        const auto written = (juce::int64) state["written"];
        const auto base = f.getFileNameWithoutExtension().substring (1);
        if (state.isObject() && written > newestWritten && base.isNotEmpty())
        {
            newest = state;
            newestBase = base;
            newestWritten = written;
        }
    }
    // A clock set back by more than a little makes no sense of the distance: a new set.
    if (newestBase.isEmpty() || nowMillis - newestWritten > continueWithinMillis
        || newestWritten - nowMillis > 60 * 1000)
        return false;
    if (! folder.getChildFile (newestBase + ".csv").existsAsFile())
        return false; // moved away or deleted: the user started anew

    Entries rows;
    if (const auto* list = newest["rows"].getArray())
        for (const auto& v : *list)
        {
            Entry e;
            if (entryFromVar (v, e))
                insertInStartOrder (rows, e);
        }
    if (rows.empty())
        return false;

    entries = std::move (rows);
    baseName = newestBase;
    return true;
}

void SetListFiles::add (const Entry& entry)
{
    insertInStartOrder (entries, entry);
    unwritten = true;
}

bool SetListFiles::append (const Entry& entry)
{
    add (entry);
    return write();
}

bool SetListFiles::writeUnder (const juce::String& base, bool createOnly, bool& nameTaken)
{
    nameTaken = false;
    const auto first = entries.front().startMillis;

    std::string csv = utf8 (format::csvHeader()), text;
    for (const auto& e : entries)
    {
        csv += utf8 (format::csvRow (e, first));
        text += utf8 (format::trackLine (e, first));
    }

    juce::Array<juce::var> rows;
    for (const auto& e : entries)
        rows.add (entryToVar (e));
    auto* state = new juce::DynamicObject();
    state->setProperty ("written", juce::Time::currentTimeMillis());
    state->setProperty ("rows", rows);
    const auto stateText = utf8 (juce::JSON::toString (juce::var (state), true));

    const std::pair<juce::File, const std::string*> files[] = {
        { folder.getChildFile (base + ".csv"), &csv },
        { folder.getChildFile (base + ".txt"), &text },
        { stateFileFor (base), &stateText },
    };
    juce::Array<juce::File> made;
    for (const auto& [file, bytes] : files)
    {
        juce::String reason;
        const auto result = writeDurably (file, *bytes, createOnly, reason);
        if (result == DurableWrite::written)
        {
            made.add (file);
            continue;
        }
        nameTaken = result == DurableWrite::targetExists;
        if (! nameTaken)
            error = reason;
        // Half a new name helps nobody; a name in use keeps its last whole files.
        if (createOnly)
            for (const auto& f : made)
                f.deleteFile();
        return false;
    }
    return true;
}

void SetListFiles::removeFiles (const juce::String& base) const
{
    for (const auto& f : { folder.getChildFile (base + ".csv"), folder.getChildFile (base + ".txt"),
                           stateFileFor (base) })
        f.deleteFile();
}

bool SetListFiles::write()
{
    if (! unwritten || entries.empty())
    {
        unwritten = false;
        return true;
    }

    if (! folder.isDirectory())
    {
        const auto made = folder.createDirectory();
        if (made.failed())
        {
            error = "Cannot make " + folder.getFullPathName() + ": " + made.getErrorMessage();
            return false;
        }
    }

    // The set is named by its earliest start; the names in use stay while that holds.
    const auto wanted = format::fileBaseName (entries.front().startMillis);
    const bool keepName = baseName == wanted || baseName.startsWith (wanted + " (");
    if (keepName)
    {
        bool taken = false;
        if (! writeUnder (baseName, false, taken))
            return false;
    }
    else
    {
        bool written = false;
        for (int n = 1; n < 1000 && ! written; ++n)
        {
            const auto name = n == 1 ? wanted : wanted + " (" + juce::String (n) + ")";
            if (folder.getChildFile (name + ".csv").exists()
                || folder.getChildFile (name + ".txt").exists() || stateFileFor (name).exists())
                continue;
            bool taken = false;
            if (writeUnder (name, true, taken))
            {
                if (baseName.isNotEmpty())
                    removeFiles (baseName);
                baseName = name;
                written = true;
            }
            else if (! taken)
                return false;
        }
        if (! written)
        {
            error = "No free file name in " + folder.getFullPathName();
            return false;
        }
    }

    unwritten = false;
    error.clear();
    return true;
}

} // namespace setlist
