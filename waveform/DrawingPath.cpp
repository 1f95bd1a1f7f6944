#include "DrawingPath.h"

#include "log/EventLog.h"
#include "waveform/GlSupport.h"

using namespace juce::gl;

DrawingPath::DrawingPath (juce::OpenGLContext& glContext, juce::Component& owner)
    : context (glContext)
    , component (owner)
{
}

void DrawingPath::attach()
{
    if (const auto why = glSupport::whyNoContext(); why.isNotEmpty())
        fallBack (why);
    else
        context.attachTo (component);
}

bool DrawingPath::contextStarted()
{
    // Only what OpenGL 1.1 has is called before the answer: an old driver (Windows' own GDI
    // renderer is 1.1) leaves every later entry point empty.
    auto why = glSupport::whyUnusable (
        reinterpret_cast<const char*> (glGetString (GL_VERSION)),
        juce::OpenGLHelpers::isExtensionSupported ("GL_ARB_framebuffer_object"));
    const bool entryPoints = glBlitFramebuffer != nullptr && glGenFramebuffers != nullptr
                             && glFramebufferTexture2D != nullptr && glBindFramebuffer != nullptr;
    if (why.isEmpty() && ! entryPoints)
        why = "no framebuffer functions in the OpenGL driver";
    if (why.isNotEmpty())
    {
        contextUnusable (why);
        return false;
    }
    started.store (true);
    return true;
}

void DrawingPath::contextUnusable (const juce::String& why)
{
    {
        const std::lock_guard<std::mutex> lock (failureLock);
        failure = why;
    }
    failed.store (true);
}

bool DrawingPath::softwareNow()
{
    if (software.load())
        return true;

    juce::String why;
    if (failed.load())
    {
        const std::lock_guard<std::mutex> lock (failureLock);
        why = failure;
    }
    else if (started.load())
    {
        return false;
    }
    else if (component.isShowing() && component.getWidth() > 0 && component.getHeight() > 0)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (showingSince == 0)
            showingSince = juce::jmax (1u, now);
        if (now - showingSince > (juce::uint32) startDeadlineMs)
            why = "the OpenGL context did not start within "
                  + juce::String (startDeadlineMs / 1000) + " s";
    }
    else
    {
        showingSince = 0; // a hidden or minimised window renders nothing: its time starts again
    }

    if (why.isEmpty())
        return false;
    context.detach();
    fallBack (why);
    return true;
}

void DrawingPath::fallBack (const juce::String& why)
{
    software.store (true);
    component.repaint();

    static std::atomic<bool> logged { false };
    if (! logged.exchange (true))
        eventlog::report ("views", "no usable OpenGL (" + why
                                       + "): the waveform views and the published frame are "
                                         "drawn with the software renderer");
}
