#pragma once

#include "waveform/TextureShare.h"

#if ZV_HAS_SYPHON

/** Publishes frames through a Syphon OpenGL server (macOS only; built when the Syphon framework
    is found). The server is created at the first frame with the context current on the render
    thread, and stopped when the publisher is deleted. */
class SyphonTextureShare : public TextureShare
{
public:
    explicit SyphonTextureShare (const juce::String& serverName);
    ~SyphonTextureShare() override;

    bool providesTarget() const override { return true; }
    bool beginFrame (int width, int height) override;
    void endFrame() override;

private:
    juce::String name;
    void* server = nullptr; // retained SyphonOpenGLServer; absent until the first frame

    JUCE_DECLARE_NON_COPYABLE (SyphonTextureShare)
};

#endif
