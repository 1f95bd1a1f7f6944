#pragma once

#include "waveform/StrokeRaster.h"

#include <juce_opengl/juce_opengl.h>

#include <memory>

/** A StrokeRaster image as a GL texture, drawn over the whole viewport one texel per pixel. Lives
    on one GL render thread: create, upload, draw and release with that context active. */
class StrokeImage
{
public:
    /** Builds the program (call when the context is created). */
    void create (juce::OpenGLContext& context);
    /** Deletes the texture and the program (call when the context closes). */
    void release();

    /** Replaces the texture with `image` (same size: only the pixels are copied). */
    void upload (const StrokeRaster::Target& image);

    /** Draws the texture over the current viewport. With `keepUnlit` false, unlit (transparent)
        pixels leave what is already there (the view's black and centre line); with true they are
        written as transparent black (the published frame). */
    void draw (bool keepUnlit);

private:
    std::unique_ptr<juce::OpenGLShaderProgram> program;
    GLuint texture = 0;
    int textureWidth = 0, textureHeight = 0;
};
