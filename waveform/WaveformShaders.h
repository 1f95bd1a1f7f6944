#pragma once

#include <juce_opengl/juce_opengl.h>

#include <memory>

/** The legacy-GLSL program that draws waveform geometry: a vertex lands at
    x = ((position.x - uOffset) - uOffsetLow) * uHZoom (the offset in two parts, high and low, so that
    a scroll position of whole pixels reaches the lines at more than single precision) with its y and colour unchanged. "position" is bound to
    attribute 0 and "colour" to attribute 1 before linking, matching the vertex layout of
    WaveformGeometry. Call on a GL render thread with the context active. Compile and link
    failures give a program that draws nothing; they are not reported. */
namespace WaveformShaders
{
constexpr GLuint positionAttribute = 0;
constexpr GLuint colourAttribute = 1;

/** `withVerticalVarying` adds the vY varying (y mapped to 0..1) the on-screen view declares. */
std::unique_ptr<juce::OpenGLShaderProgram> build (juce::OpenGLContext& context,
                                                  bool withVerticalVarying);

/** Draws vertices [first, first + count) of the buffer bound to GL_ARRAY_BUFFER, laid out as
    WaveformGeometry's vertices, as lines with the program in use. */
void drawGeometryLines (int first, int count);
} // namespace WaveformShaders
