#pragma once

#include "timecode/TrackStartTable.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace timecode
{

/** `timecode-tracks.csv` on disk, read again whenever its size or modification time changes
    (or it appears or goes away). Touches the disk: call from a thread that may wait, never the
    message thread or the audio thread. */
class TrackTableFile
{
public:
    static constexpr const char* fileName = "timecode-tracks.csv";

    explicit TrackTableFile (juce::File file);

    /** Reads the file when it changed since the last call; true when the table was replaced. */
    bool refresh();

    /** The table as last read; empty while the file is missing. Never null. */
    std::shared_ptr<const TrackStartTable> table() const { return current; }

    bool fileExists() const { return existed; }
    const juce::File& getFile() const { return file; }

private:
    const juce::File file;
    bool checked = false, existed = false;
    juce::int64 size = -1;
    juce::Time modified;
    std::shared_ptr<const TrackStartTable> current = std::make_shared<TrackStartTable>();
};

} // namespace timecode
