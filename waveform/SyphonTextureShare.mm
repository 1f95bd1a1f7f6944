// Built on macOS only; its content only when the Syphon framework is found
// (cmake/CoreLibrary.cmake defines ZV_HAS_SYPHON then).
#include "SyphonTextureShare.h"

#if ZV_HAS_SYPHON

#import <OpenGL/OpenGL.h>
#import <Syphon/Syphon.h>

SyphonTextureShare::SyphonTextureShare (const juce::String& serverName) : name (serverName) {}

SyphonTextureShare::~SyphonTextureShare()
{
    if (server != nullptr)
    {
        auto* s = (SyphonOpenGLServer*) server;
        [s stop];
        [s release];
        server = nullptr;
    }
}

bool SyphonTextureShare::beginFrame (int width, int height)
{
    auto context = CGLGetCurrentContext();
    if (context == nullptr)
        return false;

    if (server == nullptr)
    {
        auto* serverName = [NSString stringWithUTF8String: name.toRawUTF8()];
        server = [[SyphonOpenGLServer alloc] initWithName: serverName context: context options: nil];
        if (server == nullptr)
            return false;   // tried again at the next frame
    }

    return [(SyphonOpenGLServer*) server bindToDrawFrameOfSize: NSMakeSize (width, height)];
}

void SyphonTextureShare::endFrame()
{
    if (server != nullptr)
        [(SyphonOpenGLServer*) server unbindAndPublish];
}

#endif
