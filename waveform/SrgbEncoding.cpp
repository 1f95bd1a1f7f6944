#include "SrgbEncoding.h"

#include "waveform/WaveformShaders.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace juce::gl;

namespace SrgbEncoding
{
const Table& exact()
{
    static const auto table = []
    {
        Table t {};
        for (int v = 0; v < 256; ++v)
        {
            const double linear = v / 255.0;
            const double encoded = linear <= 0.0031308 ? linear * 12.92
                                                       : 1.055 * std::pow (linear, 1.0 / 2.4) - 0.055;
            t[(size_t) v] = (uint8_t) std::lround (std::clamp (encoded, 0.0, 1.0) * 255.0);
        }
        return t;
    }();
    return table;
}

std::optional<Table> measure (juce::OpenGLContext& context)
{
    constexpr int side = 16; // 256 values, one texel each
    while (glGetError() != GL_NO_ERROR)
    {
    }

    GLint drawBinding = 0, readBinding = 0, viewport[4] {};
    glGetIntegerv (GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
    glGetIntegerv (GL_READ_FRAMEBUFFER_BINDING, &readBinding);
    glGetIntegerv (GL_VIEWPORT, viewport);
    const bool srgbWrites = glIsEnabled (GL_FRAMEBUFFER_SRGB) != GL_FALSE;

    std::vector<uint32_t> values (side * side);
    for (uint32_t v = 0; v < values.size(); ++v)
        values[v] = v | (v << 8) | (v << 16) | 0xff000000u;

    // 0: the values; 1: an sRGB target a shader writes them into; 2: a plain copy of it.
    GLuint textures[3] {}, frameBuffers[2] {};
    glGenTextures (3, textures);
    const GLint formats[] = { GL_RGBA8, GL_SRGB8_ALPHA8, GL_RGBA8 };
    for (int i = 0; i < 3; ++i)
    {
        glBindTexture (GL_TEXTURE_2D, textures[i]);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D (GL_TEXTURE_2D, 0, formats[i], side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      i == 0 ? values.data() : nullptr);
    }
    glBindTexture (GL_TEXTURE_2D, 0);

    glGenFramebuffers (2, frameBuffers);
    bool complete = true;
    for (int i = 0; i < 2; ++i)
    {
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffers[i]);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                textures[i + 1], 0);
        complete = complete
                   && glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    std::optional<Table> result;
    if (complete)
    {
        // The values through a shader, as the views once drew their texture.
        juce::OpenGLShaderProgram program (context);
        program.addVertexShader ("attribute vec2 position;\n"
                                 "varying vec2 uv;\n"
                                 "void main()\n"
                                 "{\n"
                                 "    uv = position * 0.5 + 0.5;\n"
                                 "    gl_Position = vec4 (position, 0.0, 1.0);\n"
                                 "}\n");
        program.addFragmentShader ("uniform sampler2D image;\n"
                                   "varying vec2 uv;\n"
                                   "void main()\n"
                                   "{\n"
                                   "    gl_FragColor = texture2D (image, uv);\n"
                                   "}\n");
        if (const auto id = program.getProgramID(); id != 0)
            context.extensions.glBindAttribLocation (id, WaveformShaders::positionAttribute,
                                                     "position");
        if (program.link())
        {
            static const GLfloat quad[] = { -1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f };
            glBindFramebuffer (GL_FRAMEBUFFER, frameBuffers[0]);
            glViewport (0, 0, side, side);
            glEnable (GL_FRAMEBUFFER_SRGB);
            program.use();
            program.setUniform ("image", 0);
            glActiveTexture (GL_TEXTURE0);
            glBindTexture (GL_TEXTURE_2D, textures[0]);
            glBindBuffer (GL_ARRAY_BUFFER, 0);
            glDisableVertexAttribArray (WaveformShaders::colourAttribute);
            glVertexAttribPointer (WaveformShaders::positionAttribute, 2, GL_FLOAT, GL_FALSE, 0,
                                   quad);
            glEnableVertexAttribArray (WaveformShaders::positionAttribute);
            glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
            glDisableVertexAttribArray (WaveformShaders::positionAttribute);
            glEnableVertexAttribArray (WaveformShaders::colourAttribute);
            glBindTexture (GL_TEXTURE_2D, 0);
            glUseProgram (0);

            // Copied without conversion (sRGB writes off), then read as plain bytes.
            glDisable (GL_FRAMEBUFFER_SRGB);
            glBindFramebuffer (GL_READ_FRAMEBUFFER, frameBuffers[0]);
            glBindFramebuffer (GL_DRAW_FRAMEBUFFER, frameBuffers[1]);
            glBlitFramebuffer (0, 0, side, side, 0, 0, side, side, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer (GL_READ_FRAMEBUFFER, frameBuffers[1]);
            std::vector<uint32_t> read (side * side);
            glPixelStorei (GL_PACK_ALIGNMENT, 4);
            glReadPixels (0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, read.data());

            Table table {};
            bool plausible = glGetError() == GL_NO_ERROR;
            for (size_t v = 0; v < table.size(); ++v)
            {
                table[v] = (uint8_t) (read[v] & 0xff);
                // The same in every colour channel, rising, and no further than a step or
                // two from the transfer function: else something else was read.
                plausible = plausible && ((read[v] >> 8) & 0xff) == table[v]
                            && ((read[v] >> 16) & 0xff) == table[v]
                            && std::abs ((int) table[v] - (int) exact()[v]) <= 2
                            && (v == 0 || table[v] >= table[v - 1]);
            }
            if (plausible)
                result = table;
        }
    }

    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, (GLuint) drawBinding);
    glBindFramebuffer (GL_READ_FRAMEBUFFER, (GLuint) readBinding);
    glViewport (viewport[0], viewport[1], viewport[2], viewport[3]);
    if (srgbWrites)
        glEnable (GL_FRAMEBUFFER_SRGB);
    else
        glDisable (GL_FRAMEBUFFER_SRGB);
    glDeleteFramebuffers (2, frameBuffers);
    glDeleteTextures (3, textures);
    while (glGetError() != GL_NO_ERROR)
    {
    }
    return result;
}
} // namespace SrgbEncoding
