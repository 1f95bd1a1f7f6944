#include "outputs/touchengine/MetalBackend.h"

#if JUCE_MAC

#include <CoreFoundation/CoreFoundation.h>

// Metal's device entry point is a plain C function returning a retained object; declaring it
// here keeps this file plain C++ (the device is only handed on to TouchEngine as a pointer).
// zv_core links the Metal framework on macOS.
extern "C" void* MTLCreateSystemDefaultDevice (void);

MetalBackend::MetalBackend (const zvte::TouchEngineApi& engine)
    : api (engine)
{
}

MetalBackend::~MetalBackend()
{
    zvte::TERelease_ (api, context);

    if (device != nullptr)
        CFRelease (device);
}

bool MetalBackend::associate (zvte::TEInstance* instance)
{
    if (device == nullptr)
    {
        device = MTLCreateSystemDefaultDevice();
        if (device == nullptr)
            return false;
    }

    if (context == nullptr)
    {
        if (api.TEMetalContextCreate (device, &context) != zvte::TEResultSuccess
            || context == nullptr)
        {
            zvte::TERelease_ (api, context);
            return false;
        }
    }

    return api.TEInstanceAssociateGraphicsContext (instance, context) == zvte::TEResultSuccess;
}

#endif
