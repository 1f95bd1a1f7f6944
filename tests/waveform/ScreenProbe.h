#pragma once

#include "TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <functional>

namespace zvtest
{
/** JUCE asks a new window for its WM_STATE property; on a display without a window manager that
    atom does not exist yet and the request fails with BadAtom, which ends the process. Interning
    it once on the root window first (the display runs with -noreset, so it stays) avoids that. */
inline void internWindowManagerAtoms()
{
    static const bool done = []
    {
        juce::ChildProcess xprop;
        if (xprop.start (juce::StringArray { "xprop", "-root", "-f", "ZV_ATOMS3", "32a", "-set",
                                             "ZV_ATOMS3", "WM_STATE" }))
            xprop.waitForProcessToFinish (10000);
        return true;
    }();
    juce::ignoreUnused (done);
}

/** An undecorated top-level window at a fixed place on the virtual display, holding one child
    that fills it (with no window manager the window lands exactly where it is put). */
class DesktopHost : public juce::Component
{
public:
    DesktopHost (juce::Component& content, juce::Rectangle<int> screenArea)
    {
        internWindowManagerAtoms();
        addAndMakeVisible (content);
        setBounds (screenArea);
        content.setBounds (getLocalBounds());
        setOpaque (true);
        addToDesktop (0);
        setVisible (true);
    }

    ~DesktopHost() override { removeFromDesktop(); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

/** The whole virtual display as an image, taken by ImageMagick's `import` (which, unlike a
    component snapshot, sees what the GL contexts drew). */
inline juce::Image grabScreen()
{
    const auto file = zvtest::temporaryHome()
                          .getNonexistentChildFile ("zv-screen", ".png", false);
    juce::ChildProcess import;
    if (! import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
        return {};
    import.waitForProcessToFinish (20000);
    auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    return image;
}

/** Runs the message loop until `frames` returns at least `count` more than it did at the start. */
inline bool waitForFrames (const std::function<juce::uint32()>& frames, juce::uint32 count,
                           int timeoutMs = 20000)
{
    const auto start = frames();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (frames() - start < count)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Runs the message loop until `frames` has stayed the same for `quietMs`: a context that draws
    only when its picture changes has drawn the latest state, and the display has had time to
    show it. */
inline bool waitForQuiet (const std::function<juce::uint32()>& frames, int quietMs = 150,
                          int timeoutMs = 20000)
{
    const auto start = juce::Time::getMillisecondCounter();
    auto last = frames();
    auto quietSince = start;
    while (juce::Time::getMillisecondCounter() - quietSince < (juce::uint32) quietMs)
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        if (const auto now = frames(); now != last)
        {
            last = now;
            quietSince = juce::Time::getMillisecondCounter();
        }
    }
    return true;
}

/** Returns once every frame `context` had begun is on the display. Frame counters rise when a
    frame begins, so a quiet counter alone does not mean the last frame was shown: a slow frame
    may still be drawing. The empty job waits for the render thread's next pass, which begins
    only after the previous frame was swapped (the swap of a software renderer writes the
    window's pixels with a synchronous X request). */
inline void waitUntilOnScreen (juce::OpenGLContext& context)
{
    context.executeOnGLThread ([] (juce::OpenGLContext&) {}, true);
}

/** At least one new frame, then quiet (see waitForQuiet). */
inline bool waitForNewFrameThenQuiet (const std::function<juce::uint32()>& frames)
{
    return waitForFrames (frames, 1) && waitForQuiet (frames);
}
} // namespace zvtest
