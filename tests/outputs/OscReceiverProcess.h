#pragma once

// The independent OSC receiver (osc_receive.py, python3-liblo) as a child process of a test,
// with the messages it recorded read back. Times are arrival times on CLOCK_MONOTONIC_RAW.

#include "ChildProcessGuard.h"
#include "OutputsTestSupport.h"
#include "TestEnvironment.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zvtest
{
struct ReceivedOsc
{
    juce::String path;
    int beat = 0;
    double bpm = 0;
    int64_t micros = 0;
};

/** osc_receive.py on a free port, writing one JSON line per message. */
class OscReceiverProcess
{
public:
    OscReceiverProcess (const juce::File& folderIn, int portIn)
        : folder (folderIn)
        , port (portIn)
        , process ((folder.createDirectory(),
                    juce::StringArray { "/usr/bin/python3",
                                        zvtest::outputsTestScripts()
                                            .getChildFile ("osc_receive.py")
                                            .getFullPathName(),
                                        juce::String (port), messagesFile().getFullPathName(),
                                        folder.getChildFile ("ready").getFullPathName() }),
                   folder.getChildFile ("receiver.log"))
    {
    }

    bool waitUntilListening()
    {
        return zvtest::pumpUntil ([this] { return folder.getChildFile ("ready").exists(); }, 20000);
    }

    std::vector<ReceivedOsc> messages() const
    {
        std::vector<ReceivedOsc> result;
        juce::StringArray lines;
        lines.addLines (messagesFile().loadFileAsString());
        for (const auto& line : lines)
        {
            if (line.trim().isEmpty())
                continue;
            const auto json = juce::JSON::parse (line);
            ReceivedOsc r;
            r.path = json["path"].toString();
            r.micros = (int64_t) static_cast<juce::int64> (json["micros"]);
            if (auto* args = json["args"].getArray();
                args != nullptr && args->size() == 2 && json["types"].toString() == "if")
            {
                r.beat = (int) (*args)[0];
                r.bpm = (double) (*args)[1];
            }
            result.push_back (r);
        }
        return result;
    }

private:
    juce::File folder;

public:
    const int port;

private:
    juce::File messagesFile() const { return folder.getChildFile ("messages.jsonl"); }

    zvtest::ChildProcessGuard process;
};
} // namespace zvtest
