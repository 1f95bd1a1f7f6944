#include "GlSupport.h"

#include <windows.h>

#include <GL/gl.h>

#include <cstring>
#include <memory>
#include <type_traits>

namespace glSupport
{
namespace
{
/** What a window of JUCE's kind gets: a pixel format, a WGL context and its version, tried in a
    hidden window of the probe's own (every resource let go again on the way out). */
juce::String probe()
{
    static const wchar_t* className = L"ZorvaneViewerGlProbe";
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof (windowClass);
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW (nullptr);
    windowClass.lpszClassName = className;
    if (RegisterClassExW (&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return "no window for an OpenGL probe could be made";

    const std::unique_ptr<std::remove_pointer_t<HWND>, decltype (&DestroyWindow)> window (
        CreateWindowExW (0, className, L"", WS_OVERLAPPEDWINDOW, 0, 0, 16, 16, nullptr, nullptr,
                         windowClass.hInstance, nullptr),
        &DestroyWindow);
    if (window == nullptr)
        return "no window for an OpenGL probe could be made";

    const auto releaseDc = [&window] (HDC dc) { ReleaseDC (window.get(), dc); };
    const std::unique_ptr<std::remove_pointer_t<HDC>, decltype (releaseDc)> dc (GetDC (window.get()),
                                                                               releaseDc);
    // JUCE's own request: double-buffered RGBA, 8 bits a channel.
    PIXELFORMATDESCRIPTOR format {};
    format.nSize = sizeof (format);
    format.nVersion = 1;
    format.dwFlags = PFD_SUPPORT_OPENGL | PFD_DRAW_TO_WINDOW | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 24;
    format.cAlphaBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    const int chosen = dc != nullptr ? ChoosePixelFormat (dc.get(), &format) : 0;
    if (chosen == 0 || ! SetPixelFormat (dc.get(), chosen, &format))
        return "Windows offers no OpenGL pixel format";

    const std::unique_ptr<std::remove_pointer_t<HGLRC>, decltype (&wglDeleteContext)> context (
        wglCreateContext (dc.get()), &wglDeleteContext);
    if (context == nullptr || ! wglMakeCurrent (dc.get(), context.get()))
        return "Windows made no OpenGL context";

    const auto* version = reinterpret_cast<const char*> (glGetString (GL_VERSION));
    const auto* extensions = reinterpret_cast<const char*> (glGetString (GL_EXTENSIONS));
    auto why = whyUnusable (version, extensions != nullptr
                                         && std::strstr (extensions, "GL_ARB_framebuffer_object") != nullptr);
    wglMakeCurrent (nullptr, nullptr);
    return why;
}

/** Wine (8 here) draws what OpenGL renders into a part of a window (a child window, which is
    where JUCE puts every context) and never shows it: the frames read back right, the screen
    stays black. Wine names itself through an export of its ntdll that Windows' has not. */
bool runsUnderWine()
{
    const auto ntdll = GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
}
} // namespace

juce::String whyNoContext()
{
    // Asked once a run: the answer is the machine's, and each probe costs a window and a context.
    static const juce::String why =
        runsUnderWine() ? juce::String ("Wine does not show OpenGL drawn into part of a window")
                        : probe();
    return why;
}
} // namespace glSupport
