#pragma once

#include "TestEnvironment.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zvtest
{
/** Reads `count` published frames with an independent consumer
        gst-launch-1.0 shmsrc socket-path=<socket> num-buffers=<count> ! <caps> ! multifilesink
    while the message loop keeps running. Returns the frames that arrived within `timeoutMs`,
    oldest first (fewer than `count` when the stream stopped or never started). */
inline std::vector<juce::MemoryBlock> readPublishedFrames (const juce::File& socket,
                                                           const juce::String& caps, int count,
                                                           int timeoutMs = 20000)
{
    const auto out = zvtest::temporaryHome()
                         .getNonexistentChildFile ("zv-frame", ".rgba", false);
    std::vector<juce::MemoryBlock> frames;

    juce::ChildProcess consumer;
    const juce::StringArray command { "gst-launch-1.0",
                                      "-q",
                                      "shmsrc",
                                      "socket-path=" + socket.getFullPathName(),
                                      "num-buffers=" + juce::String (count),
                                      "!",
                                      caps,
                                      "!",
                                      "multifilesink",
                                      "location=" + out.getFullPathName() + ".%d" };
    if (! consumer.start (command, 0))
        return frames;

    pumpUntil ([&] { return ! consumer.isRunning(); }, timeoutMs);
    if (consumer.isRunning())
        consumer.kill();

    for (int i = 0; i < count; ++i)
    {
        const juce::File part (out.getFullPathName() + "." + juce::String (i));
        if (part.existsAsFile())
        {
            frames.emplace_back();
            part.loadFileAsData (frames.back());
            part.deleteFile();
        }
    }
    return frames;
}
} // namespace zvtest
