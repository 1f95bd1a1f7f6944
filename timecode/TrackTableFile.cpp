#include "TrackTableFile.h"

namespace timecode
{

TrackTableFile::TrackTableFile (juce::File f) : file (std::move (f)) {}

bool TrackTableFile::refresh()
{
    const bool exists = file.existsAsFile();
    const auto newSize = exists ? file.getSize() : (juce::int64) -1;
    const auto newModified = exists ? file.getLastModificationTime() : juce::Time();
    if (checked && exists == existed && newSize == size && newModified == modified)
        return false;

    checked = true;
    existed = exists;
    size = newSize;
    modified = newModified;
    // A byte order mark (UTF-8 or UTF-16) is read as the text's encoding.
    current = std::make_shared<TrackStartTable> (
        TrackStartTable::parse (exists ? file.loadFileAsString() : juce::String()));
    return true;
}

} // namespace timecode
