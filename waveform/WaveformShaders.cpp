#include "WaveformShaders.h"

#include "waveform/WaveformGeometry.h"

namespace WaveformShaders
{
std::unique_ptr<juce::OpenGLShaderProgram> build (juce::OpenGLContext& context,
                                                  bool withVerticalVarying)
{
    const juce::String vY = withVerticalVarying ? "varying float vY;\n" : "";

    const juce::String vertexShader =
        "attribute vec2 position;\n"
        "attribute vec4 colour;\n"
        "uniform float uOffset;\n"
        "uniform float uOffsetLow;\n"
        "uniform float uHZoom;\n"
        "varying vec4 vColour;\n"
        + vY
        + "void main()\n"
          "{\n"
          "    float x = ((position.x - uOffset) - uOffsetLow) * uHZoom;\n"
          "    gl_Position = vec4 (x, position.y, 0.0, 1.0);\n"
          "    vColour = colour;\n"
        + juce::String (withVerticalVarying ? "    vY = position.y * 0.5 + 0.5;\n" : "") + "}\n";

    const juce::String fragmentShader = "varying vec4 vColour;\n" + vY
                                        + "void main()\n"
                                          "{\n"
                                          "    gl_FragColor = vec4 (vColour.rgb, vColour.a);\n"
                                          "}\n";

    auto program = std::make_unique<juce::OpenGLShaderProgram> (context);
    program->addVertexShader (vertexShader);
    program->addFragmentShader (fragmentShader);

    if (const auto id = program->getProgramID(); id != 0)
    {
        context.extensions.glBindAttribLocation (id, positionAttribute, "position");
        context.extensions.glBindAttribLocation (id, colourAttribute, "colour");
    }

    program->link();
    return program;
}

void drawGeometryLines (int first, int count)
{
    using namespace juce::gl;
    glVertexAttribPointer (positionAttribute, 2, GL_FLOAT, GL_FALSE,
                           WaveformGeometry::bytesPerVertex, nullptr);
    glVertexAttribPointer (colourAttribute, 4, GL_FLOAT, GL_FALSE, WaveformGeometry::bytesPerVertex,
                           reinterpret_cast<const void*> (2 * sizeof (float)));
    glEnableVertexAttribArray (positionAttribute);
    glEnableVertexAttribArray (colourAttribute);
    if (count > 0)
        glDrawArrays (GL_LINES, first, count);
}
} // namespace WaveformShaders
