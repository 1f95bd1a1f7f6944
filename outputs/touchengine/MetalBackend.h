#pragma once

// Built on macOS only: the graphics backend TouchEngine renders with there.

#include <juce_core/juce_core.h>

#if JUCE_MAC

#include "outputs/touchengine/TEGraphicsBackend.h"

/** Attaches the system's default Metal device to TouchEngine instances. The device and the
    TouchEngine context are made on first use and kept for later associations; both are
    released with the backend (context first, then device). */
class MetalBackend final : public TEGraphicsBackend
{
public:
    explicit MetalBackend (const zvte::TouchEngineApi& engine);
    ~MetalBackend() override;

    bool associate (zvte::TEInstance* instance) override;

private:
    const zvte::TouchEngineApi& api;
    void* device = nullptr;                     // retained id<MTLDevice>
    zvte::TEGraphicsContext* context = nullptr; // TouchEngine's Metal context

    JUCE_DECLARE_NON_COPYABLE (MetalBackend)
};

#endif
