#pragma once

#include "log/EventLog.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The program's log, caught in a temporary folder for one test: made in the test, it takes
    every event written meanwhile (from any thread); lines() stops it and reads what it wrote. */
class LogCapture
{
public:
    LogCapture()
    {
        folder.createDirectory();
        EventLog::Options options;
        options.folder = folder;
        log = std::make_unique<EventLog> (options);
    }

    ~LogCapture() { folder.deleteRecursively(); }

    /** Stops the log (what is queued is written first) and returns its lines, oldest first.
        Events written after this call are not caught. */
    juce::StringArray lines()
    {
        log.reset();
        juce::StringArray result;
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.log");
        files.sort();
        for (const auto& f : files)
        {
            juce::StringArray fileLines;
            f.readLines (fileLines);
            fileLines.removeEmptyStrings();
            result.addArray (fileLines);
        }
        return result;
    }

    /** The lines whose text contains `what`. */
    juce::StringArray linesContaining (const juce::String& what)
    {
        juce::StringArray matching;
        for (const auto& line : lines())
            if (line.contains (what))
                matching.add (line);
        return matching;
    }

    const juce::File folder = juce::File::createTempFile ("zv-log");

private:
    std::unique_ptr<EventLog> log;
};
