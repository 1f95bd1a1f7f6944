#include "StrokeImage.h"

#include "waveform/WaveformShaders.h"

using namespace juce::gl;

namespace
{
// The image is column-major: a texture row is a window column (s runs up the window, t across).
const char* const vertexShader = "attribute vec2 position;\n"
                                 "varying vec2 uv;\n"
                                 "void main()\n"
                                 "{\n"
                                 "    uv = vec2 (position.y * 0.5 + 0.5, position.x * 0.5 + 0.5);\n"
                                 "    gl_Position = vec4 (position, 0.0, 1.0);\n"
                                 "}\n";

const char* const fragmentShader = "uniform sampler2D image;\n"
                                   "uniform float uKeepUnlit;\n"
                                   "varying vec2 uv;\n"
                                   "void main()\n"
                                   "{\n"
                                   "    vec4 c = texture2D (image, uv);\n"
                                   "    if (uKeepUnlit < 0.5 && c.a < 0.5)\n"
                                   "        discard;\n"
                                   "    gl_FragColor = c;\n"
                                   "}\n";

const GLfloat quad[] = { -1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f };
} // namespace

void StrokeImage::create (juce::OpenGLContext& context)
{
    release();
    program = std::make_unique<juce::OpenGLShaderProgram> (context);
    program->addVertexShader (vertexShader);
    program->addFragmentShader (fragmentShader);
    if (const auto id = program->getProgramID(); id != 0)
        context.extensions.glBindAttribLocation (id, WaveformShaders::positionAttribute,
                                                 "position");
    program->link();
}

void StrokeImage::release()
{
    if (texture != 0)
    {
        glDeleteTextures (1, &texture);
        texture = 0;
    }
    textureWidth = textureHeight = 0;
    program.reset();
}

void StrokeImage::upload (const StrokeRaster::Target& image)
{
    if (image.width <= 0 || image.height <= 0)
        return;

    if (texture == 0)
        glGenTextures (1, &texture);

    glBindTexture (GL_TEXTURE_2D, texture);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    if (textureWidth != image.height || textureHeight != image.width)
    {
        textureWidth = image.height;
        textureHeight = image.width;
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, textureWidth, textureHeight, 0, GL_RGBA,
                      GL_UNSIGNED_BYTE, image.pixels.data());
    }
    else
    {
        glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, textureWidth, textureHeight, GL_RGBA,
                         GL_UNSIGNED_BYTE, image.pixels.data());
    }
    glBindTexture (GL_TEXTURE_2D, 0);
}

void StrokeImage::draw (bool keepUnlit)
{
    if (program == nullptr || texture == 0)
        return;

    program->use();
    program->setUniform ("image", 0);
    program->setUniform ("uKeepUnlit", keepUnlit ? 1.0f : 0.0f);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glDisableVertexAttribArray (WaveformShaders::colourAttribute);
    glVertexAttribPointer (WaveformShaders::positionAttribute, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glEnableVertexAttribArray (WaveformShaders::positionAttribute);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray (WaveformShaders::positionAttribute);
    glEnableVertexAttribArray (WaveformShaders::colourAttribute);
    glBindTexture (GL_TEXTURE_2D, 0);
}
