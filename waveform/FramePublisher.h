#pragma once

#include "waveform/TextureShare.h"

#include <memory>

/** The platform's way of sharing the compositor's frames with other programs on this machine:
    GStreamer's shared memory on Linux, Syphon on macOS (when built with it). The Windows build
    has none yet (a Spout sender would go here): the overlay page is its way to other programs.
    One implementation per platform (FramePublisher_linux.cpp, _windows.cpp, _mac.mm). */
namespace framePublishing
{
/** Whether this build can share frames at all. */
bool isAvailable();

/** The words of the Video page's switch: what it publishes, or that this build cannot. */
juce::String switchText();

/** A publisher for frames of that size under `serverName`. Where frames cannot be shared it is
    one that never wants a frame, so the compositor draws nothing for it. [GL render thread] */
std::unique_ptr<TextureShare> create (const juce::String& serverName, int frameWidth,
                                      int frameHeight);
} // namespace framePublishing
