#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <mutex>

/** Whether a component draws through its OpenGL context or, where no usable context can be had,
    with JUCE's software renderer (its own `paint`). Chosen at run time, for each component on
    its own, without a restart: the views keep drawing the same rings either way.

    The component falls back when the platform says beforehand that no usable context can be had
    (the context is then never attached: see GlSupport), when the context has not started
    `startDeadlineMs` after the component first showed, or when the context that started lacks
    what the copy path needs (OpenGL 3.0 or framebuffer objects). Once
    fallen back the component stays there: a context that failed is not tried again mid-show.
    The first fallback of the program is written to the day log, once.

    Threads: constructor, `softwareNow` and the destructor on the message thread (which owns the
    attachment); `contextStarted` on the GL render thread. */
class DrawingPath
{
public:
    static constexpr int startDeadlineMs = 5000;

    DrawingPath (juce::OpenGLContext& context, juce::Component& component);

    /** [message thread] Attaches the context to the component (set it up first), unless the
        display offers no GL: then the component draws in software from the start. */
    void attach();

    /** [render thread, context active] The context started: true when it can do what the
        component draws with it; false (and the component falls back at the next
        `softwareNow`) when it cannot, and then the caller must make no GL call beyond those of
        OpenGL 1.1. */
    bool contextStarted();

    /** [message thread] Call at every tick: true while the component draws in software. Falls
        back (detaching the context, so that its `paint` is called again) when the context
        failed or never started. */
    bool softwareNow();

    /** [any thread] Whether the component draws in software now. */
    bool isSoftware() const { return software.load(); }

private:
    void contextUnusable (const juce::String& why);
    void fallBack (const juce::String& why);

    juce::OpenGLContext& context;
    juce::Component& component;
    std::atomic<bool> software { false }, started { false }, failed { false };
    std::mutex failureLock;
    juce::String failure; // under failureLock, written before `failed` is set
    juce::uint32 showingSince = 0; // message thread: when the component was first seen showing
};
